// C# binding of torviq_dll (P/Invoke): the library's 16 functions with
// their exact signatures, the result codes, and a small Device class that
// returns values and throws on failure.
//
// The library is imported as "torviq_dll": the runtime adds the system's
// prefix and suffix, so Windows loads torviq_dll.dll and Mono or .NET on
// Linux load libtorviq_dll.so (from LD_LIBRARY_PATH, the system's library
// folders or beside the program). CallingConvention.Winapi is __stdcall on
// Windows and the C convention elsewhere.
//
// On Windows the process must have the DLL's width: x86 for the 32-bit DLL,
// x64 for the 64-bit one. An AnyCPU program runs 64-bit on 64-bit Windows
// and cannot load the 32-bit DLL: set the project's platform target to x86.
using System;
using System.Runtime.InteropServices;

namespace Torviq
{
    public static class ResultCode
    {
        public const int Ok = 1;       // a valid reply arrived; outputs written
        public const int Failed = 0;   // a reply began but was incomplete or invalid
        public const int NoReply = -4; // nothing arrived within the reply time-out
    }

    // Why a call failed: the thread's last error as the library sets it
    // (GetLastError on Windows, errno on Linux), the header's TORVIQ_ERROR_
    // table. Read it with Marshal.GetLastWin32Error() right after the call.
    // A port that did not open may also give the system's own code.
    public static class ErrorCode
    {
        private static readonly bool Windows = Environment.OSVersion.Platform == PlatformID.Win32NT;

        public const int None = 0;
        public static readonly int PortMissing = 2;                        // ERROR_FILE_NOT_FOUND, ENOENT
        public static readonly int PortInUse = Windows ? 5 : 16;          // ERROR_ACCESS_DENIED, EBUSY
        public static readonly int NotSerialPort = Windows ? 1 : 25;      // ERROR_INVALID_FUNCTION, ENOTTY
        public static readonly int RateRefused = Windows ? 87 : 22;       // ERROR_INVALID_PARAMETER, EINVAL
        public static readonly int BadArgument = Windows ? 160 : 33;      // ERROR_BAD_ARGUMENTS, EDOM
        public static readonly int NotLive = Windows ? 6 : 9;             // ERROR_INVALID_HANDLE, EBADF
        public static readonly int NotOpen = Windows ? 21 : 107;          // ERROR_NOT_READY, ENOTCONN
        public static readonly int NoReply = Windows ? 1460 : 110;        // ERROR_TIMEOUT, ETIMEDOUT
        public static readonly int LineGone = Windows ? 1167 : 67;        // ERROR_DEVICE_NOT_CONNECTED, ENOLINK
        public static readonly int ReplyCutShort = Windows ? 121 : 62;    // ERROR_SEM_TIMEOUT, ETIME
        public static readonly int ReplyChecksum = Windows ? 23 : 74;     // ERROR_CRC, EBADMSG
        public static readonly int ReplyMalformed = Windows ? 13 : 71;    // ERROR_INVALID_DATA, EPROTO
        public static readonly int RequestHeldUp = Windows ? 29 : 70;     // ERROR_WRITE_FAULT, ECOMM
        public static readonly int NoMemory = Windows ? 8 : 12;           // ERROR_NOT_ENOUGH_MEMORY, ENOMEM
        public static readonly int NotOwned = Windows ? -1 : 116;         // (no fork on Windows), ESTALE

        // The system's own codes of an open that failed, beside the table's.
        internal static bool IsMissing(int code)
        {
            return code == PortMissing || (Windows ? code == 3 || code == 123 : code == 6 || code == 19 || code == 20);
        }

        internal static bool IsInUse(int code)
        {
            return code == PortInUse || (Windows && code == 32);
        }
    }

    // A module's identification and settings record: seven 32-bit ints.
    // Spare is never read or written by the library.
    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public struct DeviceInfo
    {
        public int WordA;
        public int WordB;
        public int Spare;
        public int WordC;
        public int ByteA;
        public int ByteB;
        public int ByteC;

        public override string ToString()
        {
            return "DeviceInfo { WordA = " + WordA + ", WordB = " + WordB + ", Spare = " + Spare +
                   ", WordC = " + WordC + ", ByteA = " + ByteA + ", ByteB = " + ByteB +
                   ", ByteC = " + ByteC + " }";
        }
    }

    // The exports as the library has them. Line states are 16-byte arrays,
    // entry i for line i. The power-on functions are exported by the DLL only
    // under their decorated names and by the Linux library under the
    // header's names: NativeMethods calls the one the system has.
    public static class NativeMethods
    {
        public const string Dll = "torviq_dll";
        public const int LineCount = 16;

        [DllImport(Dll, EntryPoint = "TORVIQ_CreateDevice", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern IntPtr TORVIQ_CreateDevice(int portNumber);

        [DllImport(Dll, EntryPoint = "TORVIQ_InitDevice", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern int TORVIQ_InitDevice(IntPtr device, int baudRate, int reservedSetting, int replyTimeoutMs);

        [DllImport(Dll, EntryPoint = "TORVIQ_ReadDeviceAD", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern int TORVIQ_ReadDeviceAD(IntPtr device, int address, [Out] int[] values, int reserved, int firstChannel, int lastChannel);

        [DllImport(Dll, EntryPoint = "TORVIQ_ReleaseDevice", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern int TORVIQ_ReleaseDevice(IntPtr device);

        [DllImport(Dll, EntryPoint = "TORVIQ_GetDeviceInfo", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern int TORVIQ_GetDeviceInfo(IntPtr device, int address, ref DeviceInfo info);

        [DllImport(Dll, EntryPoint = "TORVIQ_SetDeviceInfo", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern int TORVIQ_SetDeviceInfo(IntPtr device, int address, [In] ref DeviceInfo info);

        [DllImport(Dll, EntryPoint = "TORVIQ_WriteDeviceDA", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern int TORVIQ_WriteDeviceDA(IntPtr device, int address, int value, int channel);

        [DllImport(Dll, EntryPoint = "TORVIQ_GetDeviceDAVal", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern int TORVIQ_GetDeviceDAVal(IntPtr device, int address, out int value, int channel);

        [DllImport(Dll, EntryPoint = "TORVIQ_SetDeviceDO", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern int TORVIQ_SetDeviceDO(IntPtr device, int address, [In, MarshalAs(UnmanagedType.LPArray, SizeConst = LineCount)] byte[] states);

        [DllImport(Dll, EntryPoint = "TORVIQ_GetDeviceDO", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern int TORVIQ_GetDeviceDO(IntPtr device, int address, [In, Out, MarshalAs(UnmanagedType.LPArray, SizeConst = LineCount)] byte[] states);

        [DllImport(Dll, EntryPoint = "TORVIQ_GetDeviceDI", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern int TORVIQ_GetDeviceDI(IntPtr device, int address, [In, Out, MarshalAs(UnmanagedType.LPArray, SizeConst = LineCount)] byte[] states);

        [DllImport(Dll, EntryPoint = "TORVIQ_GetCOMList", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
        public static extern int TORVIQ_GetCOMList(out int count, [Out] byte[] ports);

        private static readonly bool DecoratedPowerOnNames =
            Environment.OSVersion.Platform == PlatformID.Win32NT;

        public static int TORVIQ_GetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4)
        {
            return DecoratedPowerOnNames
                ? DecoratedExports.TORVIQ_GetPowerOnValueDA(unused1, unused2, unused3, unused4)
                : PlainExports.TORVIQ_GetPowerOnValueDA(unused1, unused2, unused3, unused4);
        }

        public static int TORVIQ_GetPowerOnValueDO(int unused1, int unused2, int unused3)
        {
            return DecoratedPowerOnNames
                ? DecoratedExports.TORVIQ_GetPowerOnValueDO(unused1, unused2, unused3)
                : PlainExports.TORVIQ_GetPowerOnValueDO(unused1, unused2, unused3);
        }

        public static int TORVIQ_SetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4)
        {
            return DecoratedPowerOnNames
                ? DecoratedExports.TORVIQ_SetPowerOnValueDA(unused1, unused2, unused3, unused4)
                : PlainExports.TORVIQ_SetPowerOnValueDA(unused1, unused2, unused3, unused4);
        }

        public static int TORVIQ_SetPowerOnValueDO(int unused1, int unused2, int unused3)
        {
            return DecoratedPowerOnNames
                ? DecoratedExports.TORVIQ_SetPowerOnValueDO(unused1, unused2, unused3)
                : PlainExports.TORVIQ_SetPowerOnValueDO(unused1, unused2, unused3);
        }

        // The DLL's names of the power-on functions.
        private static class DecoratedExports
        {
            [DllImport(Dll, EntryPoint = "_TORVIQ_GetPowerOnValueDA@16", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
            public static extern int TORVIQ_GetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4);

            [DllImport(Dll, EntryPoint = "_TORVIQ_GetPowerOnValueDO@12", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
            public static extern int TORVIQ_GetPowerOnValueDO(int unused1, int unused2, int unused3);

            [DllImport(Dll, EntryPoint = "_TORVIQ_SetPowerOnValueDA@16", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
            public static extern int TORVIQ_SetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4);

            [DllImport(Dll, EntryPoint = "_TORVIQ_SetPowerOnValueDO@12", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
            public static extern int TORVIQ_SetPowerOnValueDO(int unused1, int unused2, int unused3);
        }

        // The Linux library's names of the power-on functions.
        private static class PlainExports
        {
            [DllImport(Dll, EntryPoint = "TORVIQ_GetPowerOnValueDA", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
            public static extern int TORVIQ_GetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4);

            [DllImport(Dll, EntryPoint = "TORVIQ_GetPowerOnValueDO", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
            public static extern int TORVIQ_GetPowerOnValueDO(int unused1, int unused2, int unused3);

            [DllImport(Dll, EntryPoint = "TORVIQ_SetPowerOnValueDA", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
            public static extern int TORVIQ_SetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4);

            [DllImport(Dll, EntryPoint = "TORVIQ_SetPowerOnValueDO", CallingConvention = CallingConvention.Winapi, ExactSpelling = true, SetLastError = true)]
            public static extern int TORVIQ_SetPowerOnValueDO(int unused1, int unused2, int unused3);
        }
    }

    // A call on a Device that did not succeed. The message says what
    // happened; Result keeps the result code and Code the library's last
    // error (ErrorCode).
    public class TorviqException : Exception
    {
        public int Result { get; }
        public string Operation { get; }
        public int Address { get; }
        public int Port { get; }
        public int Code { get; }

        public TorviqException(string operation, int result)
            : base(operation + (result == ResultCode.NoReply ? ": no reply" : ": reply failed") + " (" + result + ")")
        {
            Operation = operation;
            Result = result;
        }

        public TorviqException(string message, string operation, int result, int address, int port)
            : this(message, operation, result, address, port, 0)
        {
        }

        public TorviqException(string message, string operation, int result, int address, int port, int code)
            : base(message)
        {
            Operation = operation;
            Result = result;
            Address = address;
            Port = port;
            Code = code;
        }
    }

    // TORVIQ_InitDevice did not open the port: Path is the device tried.
    public class PortNotOpenedException : TorviqException
    {
        public string Path { get; }

        public PortNotOpenedException(string message, int port, string path, int code)
            : base(message, "TORVIQ_InitDevice", 0, 0, port, code)
        {
            Path = path;
        }
    }

    public class PortMissingException : PortNotOpenedException
    {
        public PortMissingException(string message, int port, string path, int code) : base(message, port, path, code) { }
    }

    public class PortInUseException : PortNotOpenedException
    {
        public PortInUseException(string message, int port, string path, int code) : base(message, port, path, code) { }
    }

    public class NotASerialPortException : PortNotOpenedException
    {
        public NotASerialPortException(string message, int port, string path, int code) : base(message, port, path, code) { }
    }

    public class RateRefusedException : PortNotOpenedException
    {
        public RateRefusedException(string message, int port, string path, int code) : base(message, port, path, code) { }
    }

    // ResultCode.NoReply: nothing arrived within the reply time-out.
    public class NoReplyException : TorviqException
    {
        public NoReplyException(string message, string operation, int result, int address, int port, int code)
            : base(message, operation, result, address, port, code) { }
    }

    // The line went away: the port failed or is gone. Calls wait out their
    // time-out and the port is opened again when it is back.
    public class LineGoneException : NoReplyException
    {
        public LineGoneException(string message, string operation, int result, int address, int port, int code)
            : base(message, operation, result, address, port, code) { }
    }

    // The request did not leave the line in time.
    public class RequestHeldUpException : NoReplyException
    {
        public RequestHeldUpException(string message, string operation, int result, int address, int port, int code)
            : base(message, operation, result, address, port, code) { }
    }

    // ResultCode.Failed: a reply began but was cut short or failed a check;
    // Reason says which.
    public class ReplyFailedException : TorviqException
    {
        public string Reason { get; }

        public ReplyFailedException(string message, string operation, int result, int address, int port, int code, string reason)
            : base(message, operation, result, address, port, code)
        {
            Reason = reason;
        }
    }

    public class ReplyCutShortException : ReplyFailedException
    {
        public const string Words = "the reply was cut short: incomplete within the reply time-out";

        public ReplyCutShortException(string message, string operation, int result, int address, int port, int code)
            : base(message, operation, result, address, port, code, Words) { }
    }

    public class ReplyChecksumException : ReplyFailedException
    {
        public const string Words = "the reply failed its checksum";

        public ReplyChecksumException(string message, string operation, int result, int address, int port, int code)
            : base(message, operation, result, address, port, code, Words) { }
    }

    public class ReplyMalformedException : ReplyFailedException
    {
        public const string Words = "the reply was malformed: wrong head, length or tail";

        public ReplyMalformedException(string message, string operation, int result, int address, int port, int code)
            : base(message, operation, result, address, port, code, Words) { }
    }

    // TORVIQ_COM<n> in the process's own environment, where the library
    // reads it: SetEnvironmentVariable on Windows, setenv on other systems
    // (the runtime's Environment keeps a copy of its own on some of them).
    internal static class LineMapping
    {
        [DllImport("kernel32", EntryPoint = "SetEnvironmentVariableA", CharSet = CharSet.Ansi, SetLastError = true)]
        private static extern bool SetEnvironmentVariableA(string name, string value);

        [DllImport("kernel32", EntryPoint = "GetEnvironmentVariableA", CharSet = CharSet.Ansi)]
        private static extern int GetEnvironmentVariableA(string name, System.Text.StringBuilder buffer, int size);

        [DllImport("libc", EntryPoint = "setenv")]
        private static extern int setenv(string name, string value, int overwrite);

        [DllImport("libc", EntryPoint = "unsetenv")]
        private static extern int unsetenv(string name);

        [DllImport("libc", EntryPoint = "getenv")]
        private static extern IntPtr getenv(string name);

        private static bool OnWindows => Environment.OSVersion.Platform == PlatformID.Win32NT;

        private static bool IsSet(string name)
        {
            if (OnWindows) return GetEnvironmentVariableA(name, new System.Text.StringBuilder(2), 2) > 0;
            IntPtr value = getenv(name);
            return value != IntPtr.Zero && Marshal.ReadByte(value) != 0;
        }

        public static bool IsLineAddress(string text)
        {
            string lower = text.ToLowerInvariant();
            return lower.StartsWith("tcp://", StringComparison.Ordinal) ||
                   lower.StartsWith("rfc2217://", StringComparison.Ordinal);
        }

        public static int UnmappedNumber()
        {
            for (int number = Device.MaxComPorts; number > 0; --number)
            {
                if (!IsSet("TORVIQ_COM" + number)) return number;
            }
            throw new InvalidOperationException("every COM number is mapped by a TORVIQ_COM<n> variable");
        }

        // value null: removes the variable.
        public static void Set(int number, string value)
        {
            string name = "TORVIQ_COM" + number;
            if (OnWindows)
                SetEnvironmentVariableA(name, value);
            else if (value == null)
                unsetenv(name);
            else
                setenv(name, value, 1);
        }
    }

    // A device handle, released once: by Device.Dispose, or by the finalizer
    // of a Device that was dropped without it.
    internal sealed class DeviceHandle : SafeHandle
    {
        public DeviceHandle(IntPtr device) : base(IntPtr.Zero, true)
        {
            SetHandle(device);
        }

        public override bool IsInvalid => handle == IntPtr.Zero;

        protected override bool ReleaseHandle()
        {
            NativeMethods.TORVIQ_ReleaseDevice(handle);
            return true;
        }
    }

    // One COM port, opened by the constructor and closed by Dispose. Each
    // method is one exchange with the module at `address`; it throws
    // TorviqException when the exchange fails and ObjectDisposedException
    // after Dispose. A Device may be shared by threads: its calls and its
    // Dispose run one at a time, and a Dispose during a call waits for it.
    // A Device that is dropped without Dispose releases its port when the
    // garbage collector finalizes it.
    public sealed class Device : IDisposable
    {
        public const int MaxAnalogChannels = 124;

        // The port list never holds more entries (TORVIQ_MAX_COM_PORTS).
        public const int MaxComPorts = 255;

        private readonly DeviceHandle device;
        private readonly object sync = new object();
        private readonly int port;
        private readonly int replyTimeoutMs;
        private readonly string lineAddress;
        private static readonly object Mapping = new object();

        public Device(int port, int baudRate = 9600, int replyTimeoutMs = 1000)
        {
            this.port = port;
            this.replyTimeoutMs = replyTimeoutMs;
            device = Open(port, baudRate, replyTimeoutMs, "COM" + port);
        }

        // A line through a network serial server: "rfc2217://host:port" or
        // "tcp://host:port". The library reaches it through the highest COM
        // number that no TORVIQ_COM<n> variable maps; the Device sets that
        // variable in the process's environment while it is open.
        public Device(string lineAddress, int baudRate = 9600, int replyTimeoutMs = 1000)
        {
            if (lineAddress == null) throw new ArgumentNullException(nameof(lineAddress));
            if (!LineMapping.IsLineAddress(lineAddress))
                throw new ArgumentException("a line address tcp://HOST:PORT or rfc2217://HOST:PORT", nameof(lineAddress));
            this.replyTimeoutMs = replyTimeoutMs;
            this.lineAddress = lineAddress;
            lock (Mapping)
            {
                port = LineMapping.UnmappedNumber();
                LineMapping.Set(port, lineAddress);
                try
                {
                    device = Open(port, baudRate, replyTimeoutMs, lineAddress);
                }
                catch
                {
                    LineMapping.Set(port, null);
                    throw;
                }
            }
        }

        private static DeviceHandle Open(int port, int baudRate, int replyTimeoutMs, string name)
        {
            IntPtr created = Load(() => NativeMethods.TORVIQ_CreateDevice(port));
            if (created == IntPtr.Zero) throw new OutOfMemoryException(name + ": no memory for a device");
            DeviceHandle handle = new DeviceHandle(created);
            if (NativeMethods.TORVIQ_InitDevice(created, baudRate, 0, replyTimeoutMs) != 1)
            {
                int code = Marshal.GetLastWin32Error();
                handle.Dispose();
                throw OpenError(port, code);
            }
            return handle;
        }

        // The device the library opens for COM<port>: the network line that
        // TORVIQ_COM<port> names; else on Linux the path in it, or
        // /dev/ttyS<port - 1>; on Windows \\.\COM<port>.
        public static string PortPath(int port)
        {
            string mapped = Environment.GetEnvironmentVariable("TORVIQ_COM" + port);
            if (!string.IsNullOrEmpty(mapped) && LineMapping.IsLineAddress(mapped)) return mapped;
            if (Environment.OSVersion.Platform != PlatformID.Unix) return "\\\\.\\COM" + port;
            if (!string.IsNullOrEmpty(mapped)) return mapped;
            return port >= 1 ? "/dev/ttyS" + (port - 1) : "COM" + port;
        }

        private static PortNotOpenedException OpenError(int port, int code)
        {
            bool windows = Environment.OSVersion.Platform == PlatformID.Win32NT;
            string path = PortPath(port);
            string head = "COM" + port + ": the port could not be opened: " + path + ": ";
            string tail = " (error " + code + ")" + MappingHint(port);
            if (ErrorCode.IsMissing(code)) return new PortMissingException(head + "no such port" + tail, port, path, code);
            if (ErrorCode.IsInUse(code))
                return new PortInUseException(head + (windows ? "access denied or in use" : "in use") + tail, port, path, code);
            if (code == ErrorCode.NotSerialPort)
                return new NotASerialPortException(head + (windows ? "not a serial port" : "not a terminal") + tail, port, path, code);
            if (code == ErrorCode.RateRefused) return new RateRefusedException(head + "rate refused" + tail, port, path, code);
            return new PortNotOpenedException(head + "not opened" + tail, port, path, code);
        }

        // On Linux, where COM<port> leads when TORVIQ_COM<port> does not say.
        private static string MappingHint(int port)
        {
            string variable = "TORVIQ_COM" + port;
            if (Environment.OSVersion.Platform != PlatformID.Unix) return "";
            if (!string.IsNullOrEmpty(Environment.GetEnvironmentVariable(variable))) return "";
            if (port < 1) return "\n  COM" + port + " leads nowhere unless " + variable + " names a device, e.g. " + variable + "=/dev/ttyUSB0";
            return "\n  COM" + port + " is /dev/ttyS" + (port - 1) + " because " + variable +
                   " is not set; for another device set it, e.g. " + variable + "=/dev/ttyUSB0";
        }

        // Releases the port (and the COM number of a line address); a
        // second Dispose, or one at the same time, does nothing.
        public void Dispose()
        {
            lock (sync)
            {
                bool wasOpen = !device.IsClosed;
                device.Dispose();
                if (wasOpen && lineAddress != null)
                {
                    lock (Mapping) LineMapping.Set(port, null);
                }
            }
        }

        // One module operation under the Device's lock, on a handle that
        // cannot be released while the library uses it.
        private void Call(string operation, int address, Func<IntPtr, int> call)
        {
            int result;
            int code;
            lock (sync)
            {
                if (device.IsClosed) throw new ObjectDisposedException(nameof(Device), "COM" + port + ": the device is closed");
                bool added = false;
                try
                {
                    device.DangerousAddRef(ref added);
                    result = call(device.DangerousGetHandle());
                    code = Marshal.GetLastWin32Error();
                }
                finally
                {
                    if (added) device.DangerousRelease();
                }
            }
            if (result == ResultCode.Ok) return;
            // The library sends the low 8 bits of the address.
            string module = "module 0x" + (address & 0xFF).ToString("X2") + " on COM" + port;
            if (code == ErrorCode.LineGone)
                throw new LineGoneException("COM" + port + ": the line went away (" + PortPath(port) +
                    " failed or is gone); calls wait out their time-out and the port is opened again when it is back",
                    operation, result, address, port, code);
            if (code == ErrorCode.RequestHeldUp)
                throw new RequestHeldUpException(module + ": the request was held up: it did not leave the line in time",
                    operation, result, address, port, code);
            if (code == ErrorCode.ReplyCutShort)
                throw new ReplyCutShortException(module + ": " + ReplyCutShortException.Words, operation, result, address, port, code);
            if (code == ErrorCode.ReplyChecksum)
                throw new ReplyChecksumException(module + ": " + ReplyChecksumException.Words, operation, result, address, port, code);
            if (code == ErrorCode.ReplyMalformed)
                throw new ReplyMalformedException(module + ": " + ReplyMalformedException.Words, operation, result, address, port, code);
            if (result == ResultCode.NoReply)
                throw new NoReplyException(module + ": no reply within " + replyTimeoutMs + " ms", operation, result, address, port, code);
            throw new ReplyFailedException(module + ": the reply was incomplete or failed its checks", operation, result, address, port, code, null);
        }

        // The first call into the DLL loads it. A DLL of the other width
        // fails with BadImageFormatException, whose own text does not say
        // what to change.
        private static T Load<T>(Func<T> firstCall)
        {
            try
            {
                return firstCall();
            }
            catch (BadImageFormatException error)
            {
                string text = Environment.Is64BitProcess
                    ? "this process is 64-bit and the DLL is the 32-bit build: build the program " +
                      "for x86 (Platform target x86; an AnyCPU program runs 64-bit on 64-bit " +
                      "Windows), or use the 64-bit DLL"
                    : "this process is 32-bit and the DLL is the 64-bit build: use the 32-bit " +
                      "DLL, or build the program for x64";
                throw new BadImageFormatException(
                    NativeMethods.Dll + " could not be loaded: " + text + ".",
                    NativeMethods.Dll, error);
            }
        }

        // Turns the library's trace on or off for the devices initialised
        // after the call: "stderr", on Windows also "debug" (the debugger's
        // output), or the path of a file that each line is appended to;
        // null or "" turns it off. It sets TORVIQ_TRACE in the process's own
        // environment, which the library reads as each device opens. A file
        // is opened for appending first and the exception of a file that
        // cannot be opened is thrown, with the trace left as it was (the
        // library itself would leave it off without a word).
        public static void Trace(string target)
        {
            string value = string.IsNullOrEmpty(target) ? null : target;
            bool stream = value == "stderr" ||
                          (value == "debug" && Environment.OSVersion.Platform == PlatformID.Win32NT);
            if (value != null && !stream)
                new System.IO.FileStream(value, System.IO.FileMode.Append, System.IO.FileAccess.Write,
                                         System.IO.FileShare.ReadWrite).Dispose();
            Environment.SetEnvironmentVariable("TORVIQ_TRACE", value);
            // Outside Windows the runtime may keep its own copy of the
            // environment: the C library's is the one the library reads.
            if (Environment.OSVersion.Platform == PlatformID.Unix)
            {
                if (value == null) NativeEnvironment.unsetenv("TORVIQ_TRACE");
                else NativeEnvironment.setenv("TORVIQ_TRACE", value, 1);
            }
        }

        private static class NativeEnvironment
        {
            [DllImport("libc", ExactSpelling = true)]
            public static extern int setenv(string name, string value, int overwrite);

            [DllImport("libc", ExactSpelling = true)]
            public static extern int unsetenv(string name);
        }

        // The COM port numbers that the system lists, each once: on Windows
        // in the order the registry first names them, on Linux ascending.
        public static int[] GetComPorts()
        {
            var ports = new byte[MaxComPorts];
            int count = 0;
            Load(() => NativeMethods.TORVIQ_GetCOMList(out count, ports));
            count = Math.Max(0, Math.Min(count, ports.Length));
            var numbers = new int[count];
            for (int i = 0; i < count; ++i) numbers[i] = ports[i];
            return numbers;
        }

        public DeviceInfo GetInfo(int address)
        {
            var info = new DeviceInfo();
            Call("TORVIQ_GetDeviceInfo", address, d => NativeMethods.TORVIQ_GetDeviceInfo(d, address, ref info));
            return info;
        }

        // Sends the three settings bytes of the module's record (only their
        // low 8 bits count); the other fields are not sent.
        public void SetInfo(int address, int byteA, int byteB, int byteC)
        {
            var info = new DeviceInfo { ByteA = byteA, ByteB = byteB, ByteC = byteC };
            Call("TORVIQ_SetDeviceInfo", address, d => NativeMethods.TORVIQ_SetDeviceInfo(d, address, ref info));
        }

        public int[] ReadAnalog(int address, int first, int last)
        {
            int count = last - first + 1;
            if (count < 1 || count > MaxAnalogChannels) throw new ArgumentOutOfRangeException(nameof(last));
            var values = new int[count];
            Call("TORVIQ_ReadDeviceAD", address, d => NativeMethods.TORVIQ_ReadDeviceAD(d, address, values, 0, first, last));
            return values;
        }

        public void WriteAnalog(int address, int channel, int value)
        {
            Call("TORVIQ_WriteDeviceDA", address, d => NativeMethods.TORVIQ_WriteDeviceDA(d, address, value, channel));
        }

        public int GetAnalogOutput(int address, int channel)
        {
            int value = 0;
            Call("TORVIQ_GetDeviceDAVal", address, d => NativeMethods.TORVIQ_GetDeviceDAVal(d, address, out value, channel));
            return value;
        }

        public void SetOutputs(int address, bool[] states)
        {
            if (states == null) throw new ArgumentNullException(nameof(states));
            if (states.Length != NativeMethods.LineCount) throw new ArgumentException("16 line states expected", nameof(states));
            var lines = new byte[NativeMethods.LineCount];
            for (int i = 0; i < lines.Length; ++i) lines[i] = states[i] ? (byte)1 : (byte)0;
            Call("TORVIQ_SetDeviceDO", address, d => NativeMethods.TORVIQ_SetDeviceDO(d, address, lines));
        }

        public bool[] GetOutputs(int address)
        {
            var lines = new byte[NativeMethods.LineCount];
            Call("TORVIQ_GetDeviceDO", address, d => NativeMethods.TORVIQ_GetDeviceDO(d, address, lines));
            return Array.ConvertAll(lines, line => line != 0);
        }

        public bool[] GetInputs(int address)
        {
            var lines = new byte[NativeMethods.LineCount];
            Call("TORVIQ_GetDeviceDI", address, d => NativeMethods.TORVIQ_GetDeviceDI(d, address, lines));
            return Array.ConvertAll(lines, line => line != 0);
        }
    }
}

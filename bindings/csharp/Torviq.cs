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
    }

    // The exports as the library has them. Line states are 16-byte arrays,
    // entry i for line i. The power-on functions are exported by the DLL only
    // under their decorated names and by the Linux library under the
    // header's names: NativeMethods calls the one the system has.
    public static class NativeMethods
    {
        public const string Dll = "torviq_dll";
        public const int LineCount = 16;

        [DllImport(Dll, EntryPoint = "TORVIQ_CreateDevice", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern IntPtr TORVIQ_CreateDevice(int portNumber);

        [DllImport(Dll, EntryPoint = "TORVIQ_InitDevice", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int TORVIQ_InitDevice(IntPtr device, int baudRate, int reservedSetting, int replyTimeoutMs);

        [DllImport(Dll, EntryPoint = "TORVIQ_ReadDeviceAD", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int TORVIQ_ReadDeviceAD(IntPtr device, int address, [Out] int[] values, int reserved, int firstChannel, int lastChannel);

        [DllImport(Dll, EntryPoint = "TORVIQ_ReleaseDevice", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int TORVIQ_ReleaseDevice(IntPtr device);

        [DllImport(Dll, EntryPoint = "TORVIQ_GetDeviceInfo", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int TORVIQ_GetDeviceInfo(IntPtr device, int address, ref DeviceInfo info);

        [DllImport(Dll, EntryPoint = "TORVIQ_SetDeviceInfo", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int TORVIQ_SetDeviceInfo(IntPtr device, int address, [In] ref DeviceInfo info);

        [DllImport(Dll, EntryPoint = "TORVIQ_WriteDeviceDA", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int TORVIQ_WriteDeviceDA(IntPtr device, int address, int value, int channel);

        [DllImport(Dll, EntryPoint = "TORVIQ_GetDeviceDAVal", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int TORVIQ_GetDeviceDAVal(IntPtr device, int address, out int value, int channel);

        [DllImport(Dll, EntryPoint = "TORVIQ_SetDeviceDO", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int TORVIQ_SetDeviceDO(IntPtr device, int address, [In, MarshalAs(UnmanagedType.LPArray, SizeConst = LineCount)] byte[] states);

        [DllImport(Dll, EntryPoint = "TORVIQ_GetDeviceDO", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int TORVIQ_GetDeviceDO(IntPtr device, int address, [In, Out, MarshalAs(UnmanagedType.LPArray, SizeConst = LineCount)] byte[] states);

        [DllImport(Dll, EntryPoint = "TORVIQ_GetDeviceDI", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int TORVIQ_GetDeviceDI(IntPtr device, int address, [In, Out, MarshalAs(UnmanagedType.LPArray, SizeConst = LineCount)] byte[] states);

        [DllImport(Dll, EntryPoint = "TORVIQ_GetCOMList", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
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
            [DllImport(Dll, EntryPoint = "_TORVIQ_GetPowerOnValueDA@16", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
            public static extern int TORVIQ_GetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4);

            [DllImport(Dll, EntryPoint = "_TORVIQ_GetPowerOnValueDO@12", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
            public static extern int TORVIQ_GetPowerOnValueDO(int unused1, int unused2, int unused3);

            [DllImport(Dll, EntryPoint = "_TORVIQ_SetPowerOnValueDA@16", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
            public static extern int TORVIQ_SetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4);

            [DllImport(Dll, EntryPoint = "_TORVIQ_SetPowerOnValueDO@12", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
            public static extern int TORVIQ_SetPowerOnValueDO(int unused1, int unused2, int unused3);
        }

        // The Linux library's names of the power-on functions.
        private static class PlainExports
        {
            [DllImport(Dll, EntryPoint = "TORVIQ_GetPowerOnValueDA", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
            public static extern int TORVIQ_GetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4);

            [DllImport(Dll, EntryPoint = "TORVIQ_GetPowerOnValueDO", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
            public static extern int TORVIQ_GetPowerOnValueDO(int unused1, int unused2, int unused3);

            [DllImport(Dll, EntryPoint = "TORVIQ_SetPowerOnValueDA", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
            public static extern int TORVIQ_SetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4);

            [DllImport(Dll, EntryPoint = "TORVIQ_SetPowerOnValueDO", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
            public static extern int TORVIQ_SetPowerOnValueDO(int unused1, int unused2, int unused3);
        }
    }

    // A module operation that did not return ResultCode.Ok.
    public class TorviqException : Exception
    {
        public int Result { get; }

        public TorviqException(string operation, int result)
            : base(operation + (result == ResultCode.NoReply ? ": no reply" : ": reply failed") + " (" + result + ")")
        {
            Result = result;
        }
    }

    // One COM port, opened by the constructor and closed by Dispose. Each
    // method is one exchange with the module at `address`.
    public sealed class Device : IDisposable
    {
        public const int MaxAnalogChannels = 124;
        private IntPtr handle;

        // The port list never holds more entries (TORVIQ_MAX_COM_PORTS).
        public const int MaxComPorts = 255;

        public Device(int port, int baudRate = 9600, int replyTimeoutMs = 1000)
        {
            handle = Load(() => NativeMethods.TORVIQ_CreateDevice(port));
            if (handle == IntPtr.Zero) throw new OutOfMemoryException("TORVIQ_CreateDevice");
            if (NativeMethods.TORVIQ_InitDevice(handle, baudRate, 0, replyTimeoutMs) != 1)
            {
                Dispose();
                throw new InvalidOperationException("COM" + port + " could not be opened");
            }
        }

        public void Dispose()
        {
            if (handle != IntPtr.Zero) NativeMethods.TORVIQ_ReleaseDevice(handle);
            handle = IntPtr.Zero;
        }

        private static void Check(string operation, int result)
        {
            if (result != ResultCode.Ok) throw new TorviqException(operation, result);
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
            Check("TORVIQ_GetDeviceInfo", NativeMethods.TORVIQ_GetDeviceInfo(handle, address, ref info));
            return info;
        }

        // Sends the three settings bytes of the module's record (only their
        // low 8 bits count); the other fields are not sent.
        public void SetInfo(int address, int byteA, int byteB, int byteC)
        {
            var info = new DeviceInfo { ByteA = byteA, ByteB = byteB, ByteC = byteC };
            Check("TORVIQ_SetDeviceInfo", NativeMethods.TORVIQ_SetDeviceInfo(handle, address, ref info));
        }

        public int[] ReadAnalog(int address, int first, int last)
        {
            int count = last - first + 1;
            if (count < 1 || count > MaxAnalogChannels) throw new ArgumentOutOfRangeException(nameof(last));
            var values = new int[count];
            Check("TORVIQ_ReadDeviceAD", NativeMethods.TORVIQ_ReadDeviceAD(handle, address, values, 0, first, last));
            return values;
        }

        public void WriteAnalog(int address, int channel, int value)
        {
            Check("TORVIQ_WriteDeviceDA", NativeMethods.TORVIQ_WriteDeviceDA(handle, address, value, channel));
        }

        public int GetAnalogOutput(int address, int channel)
        {
            Check("TORVIQ_GetDeviceDAVal", NativeMethods.TORVIQ_GetDeviceDAVal(handle, address, out int value, channel));
            return value;
        }

        public void SetOutputs(int address, bool[] states)
        {
            if (states.Length != NativeMethods.LineCount) throw new ArgumentException("16 line states expected");
            var lines = new byte[NativeMethods.LineCount];
            for (int i = 0; i < lines.Length; ++i) lines[i] = states[i] ? (byte)1 : (byte)0;
            Check("TORVIQ_SetDeviceDO", NativeMethods.TORVIQ_SetDeviceDO(handle, address, lines));
        }

        public bool[] GetOutputs(int address)
        {
            var lines = new byte[NativeMethods.LineCount];
            Check("TORVIQ_GetDeviceDO", NativeMethods.TORVIQ_GetDeviceDO(handle, address, lines));
            return Array.ConvertAll(lines, line => line != 0);
        }

        public bool[] GetInputs(int address)
        {
            var lines = new byte[NativeMethods.LineCount];
            Check("TORVIQ_GetDeviceDI", NativeMethods.TORVIQ_GetDeviceDI(handle, address, lines));
            return Array.ConvertAll(lines, line => line != 0);
        }
    }
}

// The C# binding under Mono against libtorviq_dll.so and the module
// simulator: every export through NativeMethods, the Device class with its
// exceptions, and a Device disposed by two threads at once, disposed during
// a call, dropped without Dispose, and given a null array; and a Device
// for a line address, with the simulator serving RFC 2217 on loopback.
// Prints each failed check; the exit status counts them.
//   mono TorviqMonoTest.exe PORT SIMULATOR
using System;
using System.Linq;
using System.Runtime.CompilerServices;
using System.Threading;
using Torviq;

static class TorviqMonoTest
{
    const int Module = 6;
    const int Silent = 0xF0, CutOff = 0xF1;
    static int failures;

    static void Check(bool condition, string what)
    {
        if (condition) return;
        Console.WriteLine("FAILED: " + what);
        ++failures;
    }

    static void Throws<T>(Action action, string what, Func<T, bool> holds) where T : Exception
    {
        try
        {
            action();
            Check(false, what + ": nothing thrown");
        }
        catch (T error)
        {
            Check(holds(error), what + ": " + error.Message);
        }
    }

    static int InputBits => (Module ^ 0xA5) | (Module << 8);

    static void EveryExport(int port)
    {
        IntPtr handle = NativeMethods.TORVIQ_CreateDevice(port);
        Check(handle != IntPtr.Zero, "TORVIQ_CreateDevice");
        Check(NativeMethods.TORVIQ_InitDevice(handle, 9600, 0, 300) == 1, "TORVIQ_InitDevice");

        var info = new DeviceInfo { Spare = 77 };
        Check(NativeMethods.TORVIQ_GetDeviceInfo(handle, Module, ref info) == ResultCode.Ok, "TORVIQ_GetDeviceInfo");
        Check(info.WordA == 1000 + Module && info.WordB == 2000 + Module && info.WordC == 0xFF00 + Module,
              "DeviceInfo words");
        Check(info.Spare == 77, "DeviceInfo.Spare untouched");
        Check(NativeMethods.TORVIQ_SetDeviceInfo(handle, Module, ref info) == ResultCode.Ok, "TORVIQ_SetDeviceInfo");

        var values = new int[3];
        Check(NativeMethods.TORVIQ_ReadDeviceAD(handle, Module, values, 0, 2, 4) == ResultCode.Ok, "TORVIQ_ReadDeviceAD");
        Check(values.SequenceEqual(new[] { 2, 3, 4 }.Select(c => 1000 * Module + 257 * c)), "analog inputs");

        Check(NativeMethods.TORVIQ_WriteDeviceDA(handle, Module, 4321, 8) == ResultCode.Ok, "TORVIQ_WriteDeviceDA");
        Check(NativeMethods.TORVIQ_GetDeviceDAVal(handle, Module, out int value, 8) == ResultCode.Ok && value == 4321,
              "TORVIQ_GetDeviceDAVal");

        var lines = Enumerable.Range(0, 16).Select(i => (byte)(i % 2)).ToArray();
        Check(NativeMethods.TORVIQ_SetDeviceDO(handle, Module, lines) == ResultCode.Ok, "TORVIQ_SetDeviceDO");
        var readBack = new byte[16];
        Check(NativeMethods.TORVIQ_GetDeviceDO(handle, Module, readBack) == ResultCode.Ok &&
              readBack.SequenceEqual(lines), "TORVIQ_GetDeviceDO");
        Check(NativeMethods.TORVIQ_GetDeviceDI(handle, Module, readBack) == ResultCode.Ok &&
              readBack.SequenceEqual(Enumerable.Range(0, 16).Select(i => (byte)((InputBits >> i) & 1))),
              "TORVIQ_GetDeviceDI");
        Check(NativeMethods.TORVIQ_GetDeviceDI(handle, Silent, readBack) == ResultCode.NoReply, "RESULT_NO_REPLY");

        var ports = new byte[256];
        Check(NativeMethods.TORVIQ_GetCOMList(out int count, ports) == 1 && ports.Take(count).Contains((byte)port),
              "TORVIQ_GetCOMList lists the simulator's port");

        Check(NativeMethods.TORVIQ_GetPowerOnValueDA(1, 2, 3, 4) == 1, "TORVIQ_GetPowerOnValueDA");
        Check(NativeMethods.TORVIQ_GetPowerOnValueDO(1, 2, 3) == 1, "TORVIQ_GetPowerOnValueDO");
        Check(NativeMethods.TORVIQ_SetPowerOnValueDA(1, 2, 3, 4) == 1, "TORVIQ_SetPowerOnValueDA");
        Check(NativeMethods.TORVIQ_SetPowerOnValueDO(1, 2, 3) == 1, "TORVIQ_SetPowerOnValueDO");

        Check(NativeMethods.TORVIQ_ReleaseDevice(handle) == 1, "TORVIQ_ReleaseDevice");
        Check(NativeMethods.TORVIQ_ReleaseDevice(IntPtr.Zero) == 1, "TORVIQ_ReleaseDevice(0)");
    }

    static void DeviceClass(int port)
    {
        using (var device = new Device(port, 115200, 300))
        {
            device.SetInfo(Module, 0x21, 0x43, 0x65);
            DeviceInfo info = device.GetInfo(Module);
            Check(info.ByteA == 0x21 && info.ByteB == 0x43 && info.ByteC == 0x65, "info record round trip");

            int[] values = device.ReadAnalog(1, 0, 123);
            Check(values.Length == 124 && values[123] == (1000 + 257 * 123) % 65536, "124 channels");
            Throws<ArgumentOutOfRangeException>(() => device.ReadAnalog(1, 0, 124), "125 channels", e => true);

            device.WriteAnalog(Module, 4, 50000);
            Check(device.GetAnalogOutput(Module, 4) == 50000, "analog output read back");
            var states = Enumerable.Range(0, 16).Select(i => i % 5 == 0).ToArray();
            device.SetOutputs(Module, states);
            Check(device.GetOutputs(Module).SequenceEqual(states), "digital outputs read back");
            Check(device.GetInputs(Module).SequenceEqual(Enumerable.Range(0, 16).Select(i => ((InputBits >> i) & 1) == 1)),
                  "digital inputs");

            // Each cause its class, with the library's last error as Code.
            Throws<NoReplyException>(() => device.GetInputs(Silent), "silent module",
                                     e => e.Result == ResultCode.NoReply && e.Code == ErrorCode.NoReply &&
                                          e.Code == 110 && !(e is LineGoneException));
            Throws<ReplyCutShortException>(() => device.GetInputs(CutOff), "cut-off reply",
                                           e => e.Result == ResultCode.Failed && e.Code == 62 &&
                                                e.Reason == ReplyCutShortException.Words);
            Throws<ReplyChecksumException>(() => device.GetInputs(0xF2), "wrong checksum",
                                           e => e.Code == ErrorCode.ReplyChecksum && e.Code == 74);
            Throws<ReplyMalformedException>(() => device.GetInputs(0xF3), "wrong length",
                                            e => e.Code == ErrorCode.ReplyMalformed && e.Code == 71 &&
                                                 e.Message.EndsWith(": the reply was malformed: wrong head, length or tail"));
            Throws<PortInUseException>(() => new Device(port), "port in use",
                                       e => e.Message.Contains("COM" + port) && e.Code == 16 &&
                                            e.Path == Device.PortPath(port) && e is TorviqException);
            Throws<PortMissingException>(() => new Device(254), "missing port",
                                         e => e.Code == 2 && e.Path == "/dev/ttyS253" &&
                                              e.Message.StartsWith("COM254: the port could not be opened: /dev/ttyS253: no such port (error 2)\n  COM254 is /dev/ttyS253 because TORVIQ_COM254 is not set"));
            Check(Device.GetComPorts().Contains(port), "Device.GetComPorts lists the simulator's port");
            device.SetInfo(Module, Module, 0x80, 0xFF);  // as the simulator started
        }
        Throws<RateRefusedException>(() => new Device(port, 12345, 300), "refused rate",
                                     e => e.Code == ErrorCode.RateRefused && e.Code == 22 &&
                                          e.Message.Contains(": rate refused (error 22)"));
    }

    // A new Device on the port reads a module: the port was released.
    static void PortIsFree(int port, string what)
    {
        try
        {
            using (var device = new Device(port, 115200, 300))
                Check(device.GetInfo(Module).WordA == 1000 + Module, what + ": module read");
        }
        catch (Exception error)
        {
            Check(false, what + ": " + error.Message);
        }
    }

    static void SharedAndMisused(int port)
    {
        for (int round = 0; round < 300; ++round)
        {
            var device = new Device(port, 115200, 300);
            var start = new Barrier(2);
            var closers = Enumerable.Range(0, 2).Select(_ => new Thread(() => { start.SignalAndWait(); device.Dispose(); })).ToArray();
            foreach (var closer in closers) closer.Start();
            foreach (var closer in closers) closer.Join();
        }
        PortIsFree(port, "after 300 rounds of two threads disposing at once");

        var busy = new Device(port, 115200, 1000);
        Exception failure = null;
        var caller = new Thread(() =>
        {
            try { busy.GetInputs(Silent); }
            catch (Exception error) { failure = error; }
        });
        caller.Start();
        Thread.Sleep(200);  // well inside the call's 1000 ms
        busy.Dispose();
        caller.Join();
        Check(failure is TorviqException && ((TorviqException)failure).Result == ResultCode.NoReply,
              "the call under way when disposed ends with no reply: " + failure);
        PortIsFree(port, "after Dispose during a call");
        Throws<ObjectDisposedException>(() => busy.GetInputs(Module), "a call after Dispose",
                                        e => e.Message.Contains("closed"));

        Drop(port);
        GC.Collect();
        GC.WaitForPendingFinalizers();
        PortIsFree(port, "after a dropped Device was collected");

        using (var device = new Device(port, 115200, 300))
        {
            Throws<ArgumentNullException>(() => device.SetOutputs(Module, null), "SetOutputs(null)",
                                          e => e.ParamName == "states");
            Throws<TorviqException>(() => device.GetInputs(Silent), "the words of a failure",
                                    e => e.Message == "module 0xF0 on COM" + port + ": no reply within 300 ms" &&
                                         e.Address == Silent && e.Port == port);
            // The wire carries the address's low 8 bits: -1 is 0xFF, 0x1F0 the silent module.
            Throws<TorviqException>(() => device.GetInputs(-1), "address -1 in words",
                                    e => e.Message.StartsWith("module 0xFF on COM" + port + ": "));
            Throws<TorviqException>(() => device.GetInputs(0x100 + Silent), "address 0x1F0 in words",
                                    e => e.Message.StartsWith("module 0xF0 on COM" + port + ": "));
            DeviceInfo record = device.GetInfo(Module);
            Check(record.ToString() == "DeviceInfo { WordA = " + (1000 + Module) + ", WordB = " + (2000 + Module) +
                  ", Spare = 0, WordC = " + (0xFF00 + Module) + ", ByteA = " + Module + ", ByteB = 128, ByteC = 255 }",
                  "DeviceInfo.ToString shows the fields: " + record);
        }
    }

    // A Device made and dropped in a frame of its own, so that nothing
    // keeps it reachable.
    [MethodImpl(MethodImplOptions.NoInlining)]
    static void Drop(int port)
    {
        new Device(port, 115200, 300).GetInfo(Module);
    }

    // Device.Trace: a file for the devices opened after it, nothing once off.
    static void Traced(int port)
    {
        string path = System.IO.Path.Combine(System.IO.Path.GetTempPath(), "torviq-mono-trace-" + port + ".log");
        System.IO.File.Delete(path);
        Device.Trace(path);
        using (var device = new Device(port, 9600, 300)) device.GetInputs(1);
        Device.Trace(null);
        string[] lines = System.IO.File.ReadAllLines(path);
        Check(lines.Length == 3, "Device.Trace: three lines, " + lines.Length + " written");
        Check(lines.Length == 3 && lines[1].Contains(" | GetDeviceDI 0x01 | ") && lines[1].EndsWith(" | RESULT_OK"),
              "Device.Trace: the exchange's line");
        using (var device = new Device(port, 9600, 300)) device.GetInputs(1);
        Check(System.IO.File.ReadAllLines(path).Length == 3, "Device.Trace(null): nothing more written");
        System.IO.File.Delete(path);

        string unwritable = System.IO.Path.Combine(System.IO.Path.GetTempPath(), "torviq-no-such-folder-" + port, "trace.log");
        Device.Trace(path);
        Throws<System.IO.IOException>(() => Device.Trace(unwritable), "Device.Trace of a file that cannot be opened",
                                      e => true);
        Check(Environment.GetEnvironmentVariable("TORVIQ_TRACE") == path, "Device.Trace: a refused file changes nothing");
        Device.Trace(null);
        System.IO.File.Delete(path);
    }

    // torviq-sim --rfc2217 0: the Device reaches it by its address alone,
    // through a COM number it maps while open.
    static void NetworkLine(string simulator)
    {
        var start = new System.Diagnostics.ProcessStartInfo(simulator, "--rfc2217 0 --strict")
        {
            UseShellExecute = false,
            RedirectStandardOutput = true,
        };
        using (var sim = System.Diagnostics.Process.Start(start))
        {
            string first = sim.StandardOutput.ReadLine() ?? "";
            string address = first.Substring(first.IndexOf("serving ", StringComparison.Ordinal) + 8).Trim();
            using (var device = new Device(address, 9600, 500))
            {
                Check(device.GetInputs(3).Take(8).SequenceEqual(new[] { false, true, true, false, false, true, false, true }),
                      "digital inputs through " + address);
                Throws<PortNotOpenedException>(() => new Device(address, 9600, 500), "second client of " + address,
                                                  e => e.Message.Contains("could not be opened"));
            }
            Throws<ArgumentException>(() => new Device("udp://127.0.0.1:1"), "not a line address", e => true);
            sim.Kill();
            sim.WaitForExit();
        }
    }

    static int Main(string[] args)
    {
        int port = int.Parse(args[0]);
        EveryExport(port);
        DeviceClass(port);
        SharedAndMisused(port);
        Traced(port);
        NetworkLine(args[1]);
        Console.WriteLine("C# binding under Mono: " + (failures == 0 ? "all checks passed" : failures + " failures"));
        return failures;
    }
}

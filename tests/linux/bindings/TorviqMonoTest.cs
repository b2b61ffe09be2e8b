// The C# binding under Mono against libtorviq_dll.so and the module
// simulator: every export through NativeMethods, and the Device class with
// its exceptions. Prints each failed check; the exit status counts them.
//   mono TorviqMonoTest.exe PORT
using System;
using System.Linq;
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

            Throws<TorviqException>(() => device.GetInputs(Silent), "silent module",
                                    e => e.Result == ResultCode.NoReply);
            Throws<TorviqException>(() => device.GetInputs(CutOff), "cut-off reply",
                                    e => e.Result == ResultCode.Failed);
            Throws<InvalidOperationException>(() => new Device(port), "port in use",
                                              e => e.Message.Contains("COM" + port));
            Check(Device.GetComPorts().Contains(port), "Device.GetComPorts lists the simulator's port");
            device.SetInfo(Module, Module, 0x80, 0xFF);  // as the simulator started
        }
    }

    static int Main(string[] args)
    {
        int port = int.Parse(args[0]);
        EveryExport(port);
        DeviceClass(port);
        Console.WriteLine("C# binding under Mono: " + (failures == 0 ? "all checks passed" : failures + " failures"));
        return failures;
    }
}

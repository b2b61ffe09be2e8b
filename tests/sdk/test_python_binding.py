"""The Python binding's Device class on a stand-in of the DLL: each stand-in
function is a ctypes function pointer built from the binding's own FUNCTIONS
table, so the wrapper's calls go through the same argument conversions as
with the real DLL. Runs anywhere (ctypes.WinDLL is only needed to load the
real DLL).

    test_python_binding.py BINDINGS_DIR
"""
import contextlib
import ctypes
import errno
import sys
import unittest

sys.path.insert(0, sys.argv.pop(1))
import torviq  # noqa: E402

HANDLE = 0x5000
SILENT, GARBLED, HEALTHY = 0xF0, 0xF2, 1


class StandInLibrary:
    """Module HEALTHY answers, SILENT never does, GARBLED always fails."""

    def __init__(self, port_opens=True):
        self.calls = []
        self.digital_outputs = None
        self.released = []
        behaviour = {
            "TORVIQ_CreateDevice": lambda port: HANDLE,
            "TORVIQ_InitDevice": lambda h, baud, reserved, timeout: 1 if port_opens else 0,
            "TORVIQ_ReleaseDevice": self._release,
            "TORVIQ_GetDeviceInfo": self._get_info,
            "TORVIQ_SetDeviceInfo": self._set_info,
            "TORVIQ_ReadDeviceAD": self._read_ad,
            "TORVIQ_WriteDeviceDA": lambda h, a, value, channel: self._result(a),
            "TORVIQ_GetDeviceDAVal": self._get_da,
            "TORVIQ_SetDeviceDO": self._set_do,
            "TORVIQ_GetDeviceDO": self._get_lines,
            "TORVIQ_GetDeviceDI": self._get_lines,
            "TORVIQ_GetCOMList": self._com_list,
        }
        self._keep = []
        for name, _, result, arguments in torviq.FUNCTIONS:
            implementation = behaviour.get(name, lambda *args: 1)
            function = ctypes.CFUNCTYPE(result, *arguments)(self._logged(name, implementation))
            self._keep.append(function)
            setattr(self, name, function)

    def _logged(self, name, implementation):
        def call(*args):
            self.calls.append(name)
            return implementation(*args)
        return call

    @staticmethod
    def _result(address):
        return {HEALTHY: torviq.RESULT_OK, SILENT: torviq.RESULT_NO_REPLY}.get(
            address, torviq.RESULT_FAILED)

    def _release(self, handle):
        self.released.append(handle)
        return 1

    def _get_info(self, handle, address, info):
        if address == HEALTHY:
            info[0].wordA, info[0].wordB, info[0].wordC = 1001, 2001, 0xFF01
            info[0].byteA, info[0].byteB, info[0].byteC = 1, 0x80, 0xFF
        return self._result(address)

    def _set_info(self, handle, address, info):
        self.sent_info = (info[0].byteA, info[0].byteB, info[0].byteC)
        return self._result(address)

    def _read_ad(self, handle, address, values, reserved, first, last):
        if address == HEALTHY:
            for k in range(last - first + 1):
                values[k] = 1000 + 257 * (first + k)
        return self._result(address)

    def _get_da(self, handle, address, value, channel):
        if address == HEALTHY:
            value[0] = 40000
        return self._result(address)

    def _set_do(self, handle, address, states):
        self.digital_outputs = [states[i] for i in range(16)]
        return self._result(address)

    def _get_lines(self, handle, address, states):
        if address == HEALTHY:
            for line in range(16):
                states[line] = line % 3 == 0
        return self._result(address)

    def _com_list(self, count, ports):
        for i, port in enumerate((3, 1, 7)):
            ports[i] = port
        count[0] = 3
        return 1


class DeviceTest(unittest.TestCase):
    def setUp(self):
        self.lib = StandInLibrary()
        self.device = torviq.Device(3, 9600, 500, library=self.lib)

    def test_values_are_returned(self):
        info = self.device.info(HEALTHY)
        self.assertEqual((info.wordA, info.wordB, info.wordC), (1001, 2001, 0xFF01))
        self.assertEqual(self.device.read_analog(HEALTHY, 2, 5), [1514, 1771, 2028, 2285])
        self.assertEqual(len(self.device.read_analog(HEALTHY, 0, 123)), 124)
        self.assertEqual(self.device.analog_output(HEALTHY, 5), 40000)
        expected = [line % 3 == 0 for line in range(16)]
        self.assertEqual(self.device.outputs(HEALTHY), expected)
        self.assertEqual(self.device.inputs(HEALTHY), expected)

    def test_failures_raise_with_their_result_code(self):
        operations = [
            lambda a: self.device.info(a),
            lambda a: self.device.set_info(a, 1, 2, 3),
            lambda a: self.device.read_analog(a, 0, 7),
            lambda a: self.device.write_analog(a, 2, 800),
            lambda a: self.device.analog_output(a, 2),
            lambda a: self.device.set_outputs(a, [0] * 16),
            lambda a: self.device.outputs(a),
            lambda a: self.device.inputs(a),
        ]
        cases = [(SILENT, torviq.NoReplyError, -4), (GARBLED, torviq.ReplyFailedError, 0)]
        for operation in operations:
            for address, error, code in cases:
                with self.subTest(operation=operation, address=address):
                    with self.assertRaises(error) as raised:
                        operation(address)
                    self.assertEqual(raised.exception.result, code)
                    self.assertIsInstance(raised.exception, torviq.TorviqError)

    def test_outputs_are_sent_as_zero_and_one(self):
        states = [0, 5, True, None, "x", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2]
        self.device.set_outputs(HEALTHY, states)
        self.assertEqual(self.lib.digital_outputs, [1 if s else 0 for s in states])
        self.device.set_info(HEALTHY, 0x10, 0x20, 0x30)
        self.assertEqual(self.lib.sent_info, (0x10, 0x20, 0x30))

    def test_unusable_arguments_are_refused_before_any_call(self):
        calls = len(self.lib.calls)
        for first, last in ((0, 124), (5, 4), (10, 0)):
            with self.assertRaises(ValueError):
                self.device.read_analog(HEALTHY, first, last)
        with self.assertRaises(ValueError):
            self.device.set_outputs(HEALTHY, [1] * 15)
        self.assertEqual(len(self.lib.calls), calls)

    def test_close_releases_once(self):
        with self.device:
            pass
        self.device.close()
        self.assertEqual(self.lib.released, [HANDLE])

    def test_a_port_that_does_not_open_raises_and_releases(self):
        lib = StandInLibrary(port_opens=False)
        with self.assertRaises(OSError):
            torviq.Device(99, library=lib)
        self.assertEqual(lib.released, [HANDLE])

    def test_each_cause_raises_its_class_with_its_code(self):
        """The library's last error, as the binding reads it right after the
        call, picks the exception; the system's codes of a failed open too."""
        codes = torviq.ERROR_CODES
        missing_elsewhere = 3 if sys.platform == "win32" else errno.ENXIO
        opening = [
            (codes["PORT_MISSING"], torviq.PortMissingError),
            (missing_elsewhere, torviq.PortMissingError),
            (codes["PORT_IN_USE"], torviq.PortInUseError),
            (codes["NOT_SERIAL_PORT"], torviq.NotASerialPortError),
            (codes["RATE_REFUSED"], torviq.RateRefusedError),
            (13 if sys.platform == "win32" else errno.EACCES, torviq.PortNotOpenedError),
        ]
        for code, error in opening:
            with self.subTest(code=code), self.last_error_is(code):
                with self.assertRaises(error) as raised:
                    torviq.Device(99, library=StandInLibrary(port_opens=False))
                self.assertIs(type(raised.exception), error)
                self.assertIsInstance(raised.exception, torviq.TorviqError)
                self.assertIsInstance(raised.exception, OSError)
                self.assertEqual((raised.exception.errno, raised.exception.code), (code, code))
                self.assertEqual(raised.exception.path, torviq.port_path(99))
                self.assertIn(torviq.port_path(99), str(raised.exception))
        calls = [
            (SILENT, codes["NO_REPLY"], torviq.NoReplyError),
            (SILENT, codes["LINE_GONE"], torviq.LineGoneError),
            (SILENT, codes["REQUEST_HELD_UP"], torviq.RequestHeldUpError),
            (GARBLED, codes["REPLY_CUT_SHORT"], torviq.ReplyCutShortError),
            (GARBLED, codes["REPLY_CHECKSUM"], torviq.ReplyChecksumError),
            (GARBLED, codes["REPLY_MALFORMED"], torviq.ReplyMalformedError),
            (GARBLED, 0, torviq.ReplyFailedError),  # a library that does not say
        ]
        for address, code, error in calls:
            with self.subTest(code=code), self.last_error_is(code):
                with self.assertRaises(error) as raised:
                    self.device.inputs(address)
                self.assertIs(type(raised.exception), error)
                self.assertEqual(raised.exception.code, code)
                self.assertEqual(raised.exception.operation, "TORVIQ_GetDeviceDI")
        with self.last_error_is(codes["LINE_GONE"]):
            with self.assertRaises(torviq.NoReplyError) as raised:
                self.device.inputs(SILENT)
        self.assertTrue(str(raised.exception).startswith("COM3: the line went away ("))

    @contextlib.contextmanager
    def last_error_is(self, code):
        saved = torviq.last_error
        torviq.last_error = lambda: code
        try:
            yield
        finally:
            torviq.last_error = saved

    def test_com_ports(self):
        self.assertEqual(torviq.com_ports(library=self.lib), [3, 1, 7])


if __name__ == "__main__":
    unittest.main()

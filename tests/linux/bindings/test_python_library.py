"""The Python binding against the real libtorviq_dll.so and the module
simulator: every export through the raw functions, the Device class with
its exceptions, the information record's round trip and the longest
analog read."""
import ctypes
import errno
import os
import subprocess
import time

import pytest
import torviq

SILENT, CUT_OFF, WRONG_CHECKSUM, WRONG_LENGTH = 0xF0, 0xF1, 0xF2, 0xF3
MODULE = 5


@pytest.fixture
def device(simulator):
    with torviq.Device(simulator, baud_rate=115200, reply_timeout_ms=300) as opened:
        yield opened


@pytest.fixture
def library():
    return torviq.Library()


def test_the_library_loaded_is_the_shared_library(library):
    assert library.path.endswith(".so") or ".so." in library.path


def test_every_export_through_the_raw_functions(library, simulator):
    lib = library
    handle = lib.TORVIQ_CreateDevice(simulator)
    assert handle
    try:
        assert lib.TORVIQ_InitDevice(handle, 9600, 0, 300) == 1

        info = torviq.DeviceInfo(spare=77)
        assert lib.TORVIQ_GetDeviceInfo(handle, MODULE, ctypes.byref(info)) == torviq.RESULT_OK
        assert (info.wordA, info.wordB, info.wordC) == (1000 + MODULE, 2000 + MODULE,
                                                         0xFF00 + MODULE)
        assert info.spare == 77
        assert lib.TORVIQ_SetDeviceInfo(handle, MODULE, ctypes.byref(info)) == torviq.RESULT_OK

        values = (ctypes.c_int * 3)()
        assert lib.TORVIQ_ReadDeviceAD(handle, MODULE, values, 0, 2, 4) == torviq.RESULT_OK
        assert list(values) == [1000 * MODULE + 257 * c for c in (2, 3, 4)]

        assert lib.TORVIQ_WriteDeviceDA(handle, MODULE, 1234, 7) == torviq.RESULT_OK
        value = ctypes.c_int(-1)
        assert lib.TORVIQ_GetDeviceDAVal(handle, MODULE, ctypes.byref(value), 7) == 1
        assert value.value == 1234

        lines = torviq.LineStates(*([1, 0] * 8))
        assert lib.TORVIQ_SetDeviceDO(handle, MODULE, lines) == torviq.RESULT_OK
        read_back = torviq.LineStates()
        assert lib.TORVIQ_GetDeviceDO(handle, MODULE, read_back) == torviq.RESULT_OK
        assert list(read_back) == [1, 0] * 8
        assert lib.TORVIQ_GetDeviceDI(handle, MODULE, read_back) == torviq.RESULT_OK
        inputs = (MODULE ^ 0xA5) | (MODULE << 8)
        assert list(read_back) == [(inputs >> line) & 1 for line in range(16)]

        assert lib.TORVIQ_GetDeviceDI(handle, SILENT, read_back) == torviq.RESULT_NO_REPLY
        assert lib.TORVIQ_GetDeviceDI(handle, CUT_OFF, read_back) == torviq.RESULT_FAILED

        count = ctypes.c_int(-1)
        ports = (ctypes.c_ubyte * 256)()
        assert lib.TORVIQ_GetCOMList(ctypes.byref(count), ports) == 1
        assert simulator in list(ports[:count.value])

        for power_on in (lib.TORVIQ_GetPowerOnValueDA, lib.TORVIQ_SetPowerOnValueDA):
            assert power_on(1, 2, 3, 4) == 1
        for power_on in (lib.TORVIQ_GetPowerOnValueDO, lib.TORVIQ_SetPowerOnValueDO):
            assert power_on(1, 2, 3) == 1
    finally:
        assert lib.TORVIQ_ReleaseDevice(handle) == 1
    assert lib.TORVIQ_ReleaseDevice(None) == 1


def test_info_record_round_trip(device):
    device.set_info(MODULE, 0x12, 0x34, 0x56)
    record = device.info(MODULE)
    assert (record.byteA, record.byteB, record.byteC) == (0x12, 0x34, 0x56)
    assert record.wordA == 1000 + MODULE
    device.set_info(MODULE, MODULE, 0x80, 0xFF)  # as the simulator started


def test_device_methods_return_the_modules_values(device):
    device.write_analog(MODULE, channel=3, value=40000)
    assert device.analog_output(MODULE, 3) == 40000
    states = [line % 3 == 0 for line in range(16)]
    device.set_outputs(MODULE, states)
    assert device.outputs(MODULE) == states
    inputs = (MODULE ^ 0xA5) | (MODULE << 8)
    assert device.inputs(MODULE) == [bool((inputs >> line) & 1) for line in range(16)]


def test_124_channels_in_one_read(device):
    values = device.read_analog(1, first=0, last=123)
    assert len(values) == 124
    assert values == [(1000 + 257 * c) % 65536 for c in range(124)]
    with pytest.raises(ValueError):
        device.read_analog(1, first=0, last=124)


@pytest.mark.parametrize("address, error", [
    (SILENT, torviq.NoReplyError),
    (CUT_OFF, torviq.ReplyFailedError),
    (WRONG_CHECKSUM, torviq.ReplyFailedError),
])
def test_failed_exchanges_raise(device, address, error):
    with pytest.raises(error) as raised:
        device.inputs(address)
    assert raised.value.operation == "TORVIQ_GetDeviceDI"
    assert raised.value.result == (torviq.RESULT_NO_REPLY if error is torviq.NoReplyError
                                   else torviq.RESULT_FAILED)


def test_a_port_in_use_or_missing_does_not_open(device, simulator):
    with pytest.raises(OSError, match=f"COM{simulator}"):
        torviq.Device(simulator)
    with pytest.raises(OSError):
        torviq.Device(254)  # no TORVIQ_COM254, and /dev/ttyS253 is not there


# Each cause a call can fail for: the exception's class, its code (the
# library's errno) and its words.
@pytest.mark.parametrize("address, error, code, words", [
    (SILENT, torviq.NoReplyError, errno.ETIMEDOUT, "no reply within 300 ms"),
    (CUT_OFF, torviq.ReplyCutShortError, errno.ETIME,
     "the reply was cut short: incomplete within the reply time-out"),
    (WRONG_CHECKSUM, torviq.ReplyChecksumError, errno.EBADMSG, "the reply failed its checksum"),
    (WRONG_LENGTH, torviq.ReplyMalformedError, errno.EPROTO,
     "the reply was malformed: wrong head, length or tail"),
])
def test_each_failed_exchange_raises_the_class_of_its_cause(device, simulator, address, error,
                                                            code, words):
    with pytest.raises(error) as raised:
        device.inputs(address)
    assert str(raised.value) == f"module 0x{address:02X} on COM{simulator}: {words}"
    assert isinstance(raised.value, torviq.TorviqError)
    assert raised.value.code == code == torviq.ERROR_CODES[
        {torviq.NoReplyError: "NO_REPLY", torviq.ReplyCutShortError: "REPLY_CUT_SHORT",
         torviq.ReplyChecksumError: "REPLY_CHECKSUM",
         torviq.ReplyMalformedError: "REPLY_MALFORMED"}[error]]
    assert (raised.value.operation, raised.value.address, raised.value.port) == (
        "TORVIQ_GetDeviceDI", address, simulator)
    if error is not torviq.NoReplyError:
        assert isinstance(raised.value, torviq.ReplyFailedError)
        assert raised.value.reason == words
    device.inputs(1)  # the next call succeeds
    assert torviq.last_error() == 0


def test_a_missing_port_names_its_path_and_where_comn_leads(simulator):
    with pytest.raises(torviq.PortMissingError) as raised:
        torviq.Device(254)
    assert str(raised.value) == (
        "COM254: the port could not be opened: /dev/ttyS253: no such port "
        f"(error 2: {os.strerror(errno.ENOENT)})\n"
        "  COM254 is /dev/ttyS253 because TORVIQ_COM254 is not set; for another device set "
        "it, e.g. TORVIQ_COM254=/dev/ttyUSB0")
    error = raised.value
    assert isinstance(error, torviq.PortNotOpenedError) and isinstance(error, OSError)
    assert (error.errno, error.code, error.path, error.port) == (
        errno.ENOENT, errno.ENOENT, "/dev/ttyS253", 254)
    assert error.operation == "TORVIQ_InitDevice"


def test_a_held_port_is_in_use(device, simulator):
    with pytest.raises(torviq.PortInUseError) as raised:
        torviq.Device(simulator)
    path = os.environ[f"TORVIQ_COM{simulator}"]
    assert str(raised.value) == (f"COM{simulator}: the port could not be opened: {path}: in use "
                                 f"(error 16: {os.strerror(errno.EBUSY)})")
    assert raised.value.errno == errno.EBUSY


def test_a_refused_rate(simulator):
    with pytest.raises(torviq.RateRefusedError) as raised:
        torviq.Device(simulator, baud_rate=12345)
    assert raised.value.errno == errno.EINVAL
    assert "rate refused (error 22" in str(raised.value)


def test_a_path_that_is_no_terminal(tmp_path):
    plain = tmp_path / "plain"
    plain.write_text("not a terminal")
    os.environ["TORVIQ_COM253"] = str(plain)
    try:
        with pytest.raises(torviq.NotASerialPortError) as raised:
            torviq.Device(253)
    finally:
        del os.environ["TORVIQ_COM253"]
    assert raised.value.errno == errno.ENOTTY
    assert raised.value.path == str(plain)


def test_a_released_handle_and_a_call_that_works_through_the_raw_functions(library, simulator):
    handle = library.TORVIQ_CreateDevice(simulator)
    assert library.TORVIQ_InitDevice(handle, 9600, 0, 300) == 1
    assert torviq.last_error() == 0
    assert library.TORVIQ_ReleaseDevice(handle) == 1
    assert torviq.last_error() == 0
    assert library.TORVIQ_GetDeviceDI(handle, 1, torviq.LineStates()) == torviq.RESULT_FAILED
    assert torviq.last_error() == torviq.ERROR_CODES["NOT_LIVE"] == errno.EBADF
    assert library.TORVIQ_ReleaseDevice(handle) == 1
    assert torviq.last_error() == errno.EBADF


def test_a_line_that_goes_away_raises_line_gone(tmp_path):
    """A simulator of the test's own, ended under an open Device: the call
    names the line, not the module."""
    link = tmp_path / "com252"
    process = subprocess.Popen([os.environ["TORVIQ_SIM"], "--link", str(link)],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while not os.path.lexists(link):
            assert process.poll() is None and time.monotonic() < deadline
            time.sleep(0.05)
        os.environ["TORVIQ_COM252"] = str(link)
        with torviq.Device(252, reply_timeout_ms=200) as device:
            device.inputs(1)
            process.terminate()
            process.wait(timeout=10)
            with pytest.raises(torviq.LineGoneError) as raised:
                device.inputs(1)
    finally:
        os.environ.pop("TORVIQ_COM252", None)
        if process.poll() is None:
            process.kill()
            process.wait()
    assert str(raised.value) == (
        f"COM252: the line went away ({link} failed or is gone); calls wait out their "
        "time-out and the port is opened again when it is back")
    assert isinstance(raised.value, torviq.NoReplyError)
    assert raised.value.code == errno.ENOLINK


def test_com_ports_lists_the_simulators_port(simulator):
    ports = torviq.com_ports()
    assert simulator in ports
    assert ports == sorted(set(ports))


def test_trace_covers_the_devices_opened_after_it(simulator, tmp_path):
    path = tmp_path / "trace.log"
    torviq.trace(path)
    try:
        with torviq.Device(simulator, reply_timeout_ms=300) as traced:
            traced.inputs(1)
            with pytest.raises(torviq.NoReplyError):
                traced.inputs(SILENT)
    finally:
        torviq.trace(None)
    assert "TORVIQ_TRACE" not in os.environ
    lines = [line.split(" | ") for line in path.read_text().splitlines()]
    port = f"COM{simulator} {os.environ[f'TORVIQ_COM{simulator}']}"
    assert [fields[2] for fields in lines] == [port] * 4
    assert [fields[3] for fields in lines] == [
        f"open {os.environ[f'TORVIQ_COM{simulator}']} at 9600 baud", "GetDeviceDI 0x01",
        "GetDeviceDI 0xF0", "close"]
    assert lines[1][-1] == "RESULT_OK"
    assert lines[2][-1] == "RESULT_NO_REPLY: no byte within 300 ms"

    # Off again: a device opened now adds nothing.
    with torviq.Device(simulator) as untraced:
        untraced.inputs(1)
    assert len(path.read_text().splitlines()) == 4

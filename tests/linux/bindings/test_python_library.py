"""The Python binding against the real libtorviq_dll.so and the module
simulator: every export through the raw functions, the Device class with
its exceptions, the information record's round trip and the longest
analog read."""
import ctypes
import os

import pytest
import torviq

SILENT, CUT_OFF, WRONG_CHECKSUM = 0xF0, 0xF1, 0xF2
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

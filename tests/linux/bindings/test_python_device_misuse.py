"""The Python Device as applications misuse it, against the real library
and the module simulator: closed from two threads at once, closed while
another thread's call waits, dropped without close(), shared by threads,
and given arguments that do not fit the library's C ints."""
import gc
import threading
import time
import warnings

import pytest
import torviq

SILENT = 0xF0


def open_device(port, **settings):
    return torviq.Device(port, baud_rate=115200, reply_timeout_ms=300, **settings)


def test_two_threads_closing_at_once_release_the_device_once(simulator):
    for _ in range(300):
        device = open_device(simulator)
        start = threading.Barrier(2)

        def close():
            start.wait()
            device.close()

        closers = [threading.Thread(target=close) for _ in range(2)]
        for closer in closers:
            closer.start()
        for closer in closers:
            closer.join()
    with open_device(simulator) as device:
        assert device.info(1).wordA == 1001


def test_close_during_a_call_waits_for_it_and_later_calls_say_closed(simulator):
    device = torviq.Device(simulator, baud_rate=115200, reply_timeout_ms=1000)
    outcome = []

    def call():
        try:
            device.inputs(SILENT)
        except torviq.TorviqError as error:
            outcome.append(error)

    caller = threading.Thread(target=call)
    caller.start()
    time.sleep(0.2)  # well inside the call's 1000 ms
    device.close()
    caller.join()

    assert len(outcome) == 1 and isinstance(outcome[0], torviq.NoReplyError)
    with open_device(simulator) as again:
        assert again.info(2).wordA == 1002
    with pytest.raises(torviq.DeviceClosedError, match="closed") as raised:
        device.inputs(1)
    assert raised.value.operation == "TORVIQ_GetDeviceDI"
    assert device.closed


def test_a_dropped_device_frees_its_port_when_collected(simulator):
    device = open_device(simulator)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        del device
        gc.collect()
    with open_device(simulator) as again:
        assert again.info(3).wordA == 1003
    assert [str(warning.message) for warning in caught
            if issubclass(warning.category, ResourceWarning)] == [
        f"unclosed torviq.Device on COM{simulator}: close it, or use it in a with block"]


def test_threads_sharing_a_device_each_get_their_own_modules_record(simulator):
    wrong = []
    with open_device(simulator) as device:

        def read(address):
            for _ in range(200):
                if device.info(address).wordA != 1000 + address:
                    wrong.append(address)

        readers = [threading.Thread(target=read, args=(address,)) for address in (1, 2)]
        for reader in readers:
            reader.start()
        for reader in readers:
            reader.join()
    assert wrong == []


@pytest.mark.parametrize("address, error, words", [
    (SILENT, torviq.NoReplyError, "no reply within 300 ms"),
    (0xF1, torviq.ReplyCutShortError,
     "the reply was cut short: incomplete within the reply time-out"),
])
def test_errors_say_what_happened_and_keep_the_code(simulator, address, error, words):
    with open_device(simulator) as device, pytest.raises(error) as raised:
        device.outputs(address)
    assert str(raised.value) == f"module 0x{address:02X} on COM{simulator}: {words}"
    assert (raised.value.address, raised.value.port) == (address, simulator)
    assert raised.value.result in (torviq.RESULT_NO_REPLY, torviq.RESULT_FAILED)


BEYOND_C_INT = 2 ** 32


@pytest.mark.parametrize("arguments, error", [
    # A port number whose low 32 bits name the simulator's port.
    (lambda port: dict(port=BEYOND_C_INT + port), OverflowError),
    (lambda port: dict(port=-2 ** 31 - 1), OverflowError),
    (lambda port: dict(port=True), TypeError),
    (lambda port: dict(port=str(port)), TypeError),
    (lambda port: dict(port=float(port)), TypeError),
    (lambda port: dict(port=port, baud_rate=2 ** 31), OverflowError),
    (lambda port: dict(port=port, baud_rate=BEYOND_C_INT + 9600), OverflowError),
    (lambda port: dict(port=port, reply_timeout_ms=None), TypeError),
], ids=["port-beyond-int", "port-below-int", "port-bool", "port-str", "port-float",
        "baud-beyond-int", "baud-wrapping-to-9600", "timeout-none"])
def test_a_device_is_not_made_from_arguments_that_fit_no_c_int(simulator, arguments, error):
    with pytest.raises(error):
        torviq.Device(**arguments(simulator)).close()
    with open_device(simulator) as device:  # the port was not left open
        assert device.info(4).wordA == 1004


@pytest.mark.parametrize("call, error", [
    (lambda device: device.read_analog(BEYOND_C_INT + 1, 0, 3), OverflowError),
    (lambda device: device.read_analog(1, "0", 3), TypeError),
    (lambda device: device.inputs(True), TypeError),
    (lambda device: device.write_analog(1, channel=0, value=2 ** 40), OverflowError),
    (lambda device: device.analog_output(1, channel=1.0), TypeError),
    (lambda device: device.set_info(1, 0.5, 0, 0), TypeError),
    (lambda device: device.set_outputs(BEYOND_C_INT + 1, [0] * 16), OverflowError),
], ids=["address-beyond-int", "channel-str", "address-bool", "value-beyond-int",
        "channel-float", "byte-float", "outputs-address-beyond-int"])
def test_a_call_with_arguments_that_fit_no_c_int_sends_nothing(simulator, call, error):
    with open_device(simulator) as device:
        with pytest.raises(error):
            call(device)
        assert device.info(4).wordA == 1004


class CountingLibrary:
    """The library, keeping the handles it made and has not released, and
    every release, in order."""

    def __init__(self):
        self._library = torviq.Library()
        self.live = set()
        self.releases = []

    def __getattr__(self, name):
        return getattr(self._library, name)

    def TORVIQ_CreateDevice(self, port):
        handle = self._library.TORVIQ_CreateDevice(port)
        self.live.add(handle)
        return handle

    def TORVIQ_ReleaseDevice(self, handle):
        self.releases.append(handle)
        self.live.discard(handle)
        return self._library.TORVIQ_ReleaseDevice(handle)


def test_a_port_that_does_not_open_leaves_no_device_behind(monkeypatch):
    monkeypatch.setenv("TORVIQ_COM77", "/nonexistent/torviq-port")
    library = CountingLibrary()
    for _ in range(20):  # as a retry loop would
        with pytest.raises(OSError, match="COM77"):
            torviq.Device(77, library=library)
    assert library.live == set()


def test_a_closed_device_is_released_once_and_not_again_when_collected(simulator):
    library = CountingLibrary()
    device = open_device(simulator, library=library)
    device.close()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        del device
        gc.collect()
    assert len(library.releases) == 1
    assert [warning for warning in caught if issubclass(warning.category, ResourceWarning)] == []

"""torviq.Device with a line address: the simulator serving RFC 2217 and raw
TCP on loopback, reached without a TORVIQ_COM<n> variable of the caller's."""
import os
import re
import subprocess
import time

import pytest

import torviq


@pytest.fixture(params=["rfc2217", "tcp"])
def network_line(request):
    program = os.environ["TORVIQ_SIM"]
    process = subprocess.Popen([program, f"--{request.param}", "0", "--strict"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    first = process.stdout.readline()
    match = re.search(r"serving (\S+)", first)
    assert match, first
    yield match.group(1)
    process.terminate()
    assert process.wait(timeout=10) == 0, "the simulator reported requests it could not take"


def test_a_device_opens_a_line_address_and_unmaps_its_number_on_close(network_line):
    before = dict(os.environ)
    with torviq.Device(network_line, baud_rate=9600, reply_timeout_ms=500) as device:
        assert device.line_address == network_line
        assert os.environ[f"TORVIQ_COM{device.port}"] == network_line
        assert device.port in torviq.com_ports()
        assert network_line in repr(device)
        assert device.inputs(3)[:8] == [0, 1, 1, 0, 0, 1, 0, 1]
        with pytest.raises(torviq.NoReplyError):
            device.inputs(0xF0)
    assert dict(os.environ) == before


def test_two_devices_get_two_numbers_and_a_bad_address_is_refused(network_line):
    with torviq.Device(network_line, reply_timeout_ms=500) as first:
        # The server takes one client: the second opening is refused, and its
        # number is given back.
        with pytest.raises(OSError, match="could not be opened"):
            torviq.Device(network_line, reply_timeout_ms=500)
        assert not os.environ.get(f"TORVIQ_COM{first.port - 1}")
    with pytest.raises(TypeError):
        torviq.Device("udp://127.0.0.1:1")
    started = time.monotonic()
    with pytest.raises(OSError):
        torviq.Device("rfc2217://127.0.0.1", reply_timeout_ms=200)
    assert time.monotonic() - started < 2

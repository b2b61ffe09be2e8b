"""Fixtures of the binding tests against the real library: the module
simulator on a pty published at a scratch path, reached as COM port
SIM_PORT through TORVIQ_COM<SIM_PORT>.

Environment: TORVIQ_DLL_PATH (the library, as the binding reads it) and
TORVIQ_SIM (the simulator program)."""
import os
import subprocess
import time

import pytest

SIM_PORT = 71


@pytest.fixture(scope="session")
def simulator(tmp_path_factory):
    program = os.environ.get("TORVIQ_SIM")
    if not program:
        pytest.fail("TORVIQ_SIM must name the torviq-sim program")
    link = tmp_path_factory.mktemp("line") / f"com{SIM_PORT}"
    process = subprocess.Popen([program, "--link", str(link), "--strict"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while not os.path.lexists(link):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            pytest.fail("the simulator did not publish its line")
        time.sleep(0.05)
    os.environ[f"TORVIQ_COM{SIM_PORT}"] = str(link)
    yield SIM_PORT
    del os.environ[f"TORVIQ_COM{SIM_PORT}"]
    process.terminate()
    assert process.wait(timeout=10) == 0, "the simulator reported requests it could not take"

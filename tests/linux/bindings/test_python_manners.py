"""What the Python binding shows a user at the prompt and in its messages:
the records' repr, the version, the module's names, a trace that cannot be
written, the module address as it goes on the wire, a Device inherited
through fork, and where an unclosed Device's warning points."""
import gc
import inspect
import os
import re
import warnings

import pytest
import torviq

MODULE = 6
HERE = os.path.dirname(os.path.abspath(__file__))


def open_device(port):
    return torviq.Device(port, baud_rate=115200, reply_timeout_ms=300)


def test_records_show_their_fields(simulator):
    with open_device(simulator) as device:
        record = device.info(MODULE)
        lines = device.inputs(MODULE)
    assert repr(record) == (
        f"torviq.DeviceInfo(wordA={1000 + MODULE}, wordB={2000 + MODULE}, spare=0, "
        f"wordC={0xFF00 + MODULE}, byteA={MODULE}, byteB=128, byteC=255)")
    states = torviq.LineStates(*(1 if line else 0 for line in lines))
    assert repr(states) == f"torviq.LineStates({[int(line) for line in lines]})"
    assert repr(torviq.Library()).startswith("<torviq.Library /")


def test_the_version_is_the_projects_release_version():
    with open(os.path.join(HERE, "..", "..", "..", "CMakeLists.txt"), encoding="utf-8") as file:
        match = re.search(r"^project\(torviq_dll VERSION (\d+)\.(\d+)\.(\d+)", file.read(), re.M)
    assert torviq.__version__ == ".".join(match.groups())


def test_dir_lists_the_bindings_own_names():
    names = dir(torviq)
    for borrowed in ("ctypes", "os", "sys", "List", "Optional", "c_int", "POINTER", "weakref"):
        assert borrowed not in names
    for own in ("Device", "DeviceInfo", "LineStates", "Library", "TorviqError", "NoReplyError",
                "ReplyFailedError", "DeviceClosedError", "trace", "com_ports", "RESULT_OK",
                "MAX_ANALOG_CHANNELS", "__version__"):
        assert own in names
    assert all(hasattr(torviq, name) for name in names)
    # Every class of its own, the exception classes of each cause among them.
    own_classes = [name for name, value in vars(torviq).items()
                   if isinstance(value, type) and value.__module__ == "torviq"
                   and not name.startswith("_")]
    assert "PortMissingError" in own_classes
    assert set(own_classes) <= set(names)


@pytest.mark.parametrize("target", [
    lambda tmp: tmp / "no such folder" / "trace.log",
    lambda tmp: tmp,  # a folder
], ids=["missing-folder", "a-folder"])
def test_a_trace_file_that_cannot_be_opened_raises_and_changes_nothing(tmp_path, target):
    torviq.trace(tmp_path / "earlier.log")
    try:
        with pytest.raises(OSError):
            torviq.trace(target(tmp_path))
        assert os.environ["TORVIQ_TRACE"] == str(tmp_path / "earlier.log")
    finally:
        torviq.trace(None)


@pytest.mark.parametrize("address, on_the_wire", [
    (-1, 0xFF),  # not present: never answered
    (0x1F0, 0xF0),  # silent
])
def test_messages_name_the_address_the_wire_carries(simulator, address, on_the_wire):
    with open_device(simulator) as device, pytest.raises(torviq.NoReplyError) as raised:
        device.outputs(address)
    assert str(raised.value).startswith(f"module 0x{on_the_wire:02X} on COM{simulator}: ")
    assert raised.value.address == address


def test_a_device_inherited_through_fork_says_it_belongs_to_the_parent(simulator):
    with open_device(simulator) as device:
        reader, writer = os.pipe()
        child = os.fork()
        if child == 0:
            try:
                device.inputs(1)
                said = "the call went through"
            except torviq.TorviqError as error:
                said = f"{type(error).__name__}: {error}"
            os.write(writer, said.encode())
            os._exit(0)
        os.close(writer)
        said = os.read(reader, 4096).decode()
        os.close(reader)
        assert os.waitpid(child, 0)[1] == 0
        assert said == (f"TorviqError: COM{simulator}: the device belongs to the parent "
                        "process; open a Device in this process")
        assert device.info(MODULE).wordA == 1000 + MODULE  # the parent's is untouched


def test_the_unclosed_warning_points_at_the_line_that_opened_the_device(simulator):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        device = torviq.Device(simulator, baud_rate=115200, reply_timeout_ms=300)
        opened_at = inspect.currentframe().f_lineno - 1
        del device
        gc.collect()
    warned = [warning for warning in caught if issubclass(warning.category, ResourceWarning)]
    assert [(warning.filename, warning.lineno) for warning in warned] == [(__file__, opened_at)]

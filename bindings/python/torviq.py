"""Python binding of torviq_dll (ctypes): the library's 16 functions with
their exact signatures, and a small Device class that returns values and
raises on failure.

    from torviq import Device
    with Device(port=3, baud_rate=9600, reply_timeout_ms=500) as device:
        print(device.read_analog(address=1, first=0, last=7))

Where the library is looked for, in this order (find_library):
  1. the path given to Library(path) or Device(..., library_path=path),
  2. the environment variable TORVIQ_DLL_PATH,
  3. the folder of this module,
  4. on Linux only, the system's library folders, by the soname
     libtorviq_dll.so.1 (where the Debian package installs it).
Each of 1-3 may name the library file or the folder that holds it. Python
3.8 and later no longer look in the working folder or on PATH for DLLs, so
on Windows a bare file name is not enough and none is tried.

On Windows the file is torviq_dll.dll, loaded with ctypes.WinDLL (the
32-bit DLL uses __stdcall); a Python of the same width as the DLL loads it:
32-bit Python the 32-bit DLL. On Linux it is libtorviq_dll.so, loaded with
ctypes.CDLL.
"""
import ctypes
import os
import sys
from ctypes import POINTER, c_int, c_ubyte, c_void_p

RESULT_OK = 1
RESULT_FAILED = 0
RESULT_NO_REPLY = -4

MAX_ANALOG_CHANNELS = 124  # the longest analog read that can succeed
MAX_COM_PORTS = 255  # the port list never holds more entries


class DeviceInfo(ctypes.Structure):
    """A module's identification and settings record: seven 32-bit ints.
    `spare` is never read or written by the library."""

    _fields_ = [
        ("wordA", c_int),
        ("wordB", c_int),
        ("spare", c_int),
        ("wordC", c_int),
        ("byteA", c_int),
        ("byteB", c_int),
        ("byteC", c_int),
    ]


LineStates = c_ubyte * 16  # entry i: line i, 0 (clear) or 1 (set)

# (name in the header, name in the DLL's export table, result, arguments).
# The power-on functions are exported only under their decorated names.
FUNCTIONS = [
    ("TORVIQ_CreateDevice", "TORVIQ_CreateDevice", c_void_p, [c_int]),
    ("TORVIQ_InitDevice", "TORVIQ_InitDevice", c_int, [c_void_p, c_int, c_int, c_int]),
    ("TORVIQ_ReadDeviceAD", "TORVIQ_ReadDeviceAD", c_int,
     [c_void_p, c_int, POINTER(c_int), c_int, c_int, c_int]),
    ("TORVIQ_ReleaseDevice", "TORVIQ_ReleaseDevice", c_int, [c_void_p]),
    ("TORVIQ_GetDeviceInfo", "TORVIQ_GetDeviceInfo", c_int,
     [c_void_p, c_int, POINTER(DeviceInfo)]),
    ("TORVIQ_SetDeviceInfo", "TORVIQ_SetDeviceInfo", c_int,
     [c_void_p, c_int, POINTER(DeviceInfo)]),
    ("TORVIQ_WriteDeviceDA", "TORVIQ_WriteDeviceDA", c_int, [c_void_p, c_int, c_int, c_int]),
    ("TORVIQ_GetDeviceDAVal", "TORVIQ_GetDeviceDAVal", c_int,
     [c_void_p, c_int, POINTER(c_int), c_int]),
    ("TORVIQ_SetDeviceDO", "TORVIQ_SetDeviceDO", c_int, [c_void_p, c_int, POINTER(c_ubyte)]),
    ("TORVIQ_GetDeviceDO", "TORVIQ_GetDeviceDO", c_int, [c_void_p, c_int, POINTER(c_ubyte)]),
    ("TORVIQ_GetDeviceDI", "TORVIQ_GetDeviceDI", c_int, [c_void_p, c_int, POINTER(c_ubyte)]),
    ("TORVIQ_GetCOMList", "TORVIQ_GetCOMList", c_int, [POINTER(c_int), POINTER(c_ubyte)]),
    ("TORVIQ_GetPowerOnValueDA", "_TORVIQ_GetPowerOnValueDA@16", c_int,
     [c_int, c_int, c_int, c_int]),
    ("TORVIQ_GetPowerOnValueDO", "_TORVIQ_GetPowerOnValueDO@12", c_int, [c_int, c_int, c_int]),
    ("TORVIQ_SetPowerOnValueDA", "_TORVIQ_SetPowerOnValueDA@16", c_int,
     [c_int, c_int, c_int, c_int]),
    ("TORVIQ_SetPowerOnValueDO", "_TORVIQ_SetPowerOnValueDO@12", c_int, [c_int, c_int, c_int]),
]


ENVIRONMENT_VARIABLE = "TORVIQ_DLL_PATH"
if sys.platform == "win32":
    LIBRARY_FILE = "torviq_dll.dll"
    SYSTEM_LIBRARY = None
    _load = ctypes.WinDLL
else:
    LIBRARY_FILE = "libtorviq_dll.so"
    SYSTEM_LIBRARY = "libtorviq_dll.so.1"  # found by the dynamic loader's own search
    _load = ctypes.CDLL


class LibraryNotFoundError(OSError):
    """No place gave a library that loads; `tried` lists (place, reason)."""

    def __init__(self, tried):
        lines = [f"  {place}: {reason}" for place, reason in tried]
        super().__init__(f"{LIBRARY_FILE} could not be loaded; tried, in this order:\n"
                         + "\n".join(lines))
        self.tried = tried


def _candidates(path):
    """(where it came from, file path) in search order."""
    places = []
    if path:
        places.append(("the path given", path))
    if os.environ.get(ENVIRONMENT_VARIABLE):
        places.append((ENVIRONMENT_VARIABLE, os.environ[ENVIRONMENT_VARIABLE]))
    places.append(("the module's folder", os.path.dirname(os.path.abspath(__file__))))
    candidates = [(origin, os.path.join(place, LIBRARY_FILE) if os.path.isdir(place) else place)
                  for origin, place in places]
    if SYSTEM_LIBRARY:
        candidates.append(("the system's library folders", SYSTEM_LIBRARY))
    return candidates


def find_library(path=None):
    """Loads the library from the first place of the search order (see the
    module's text) where it loads; raises LibraryNotFoundError naming every
    place tried and why each failed."""
    tried = []
    for origin, candidate in _candidates(path):
        if candidate != SYSTEM_LIBRARY and not os.path.isfile(candidate):
            tried.append((f"{candidate} ({origin})", "no such file"))
            continue
        try:
            return _load(candidate)
        except OSError as error:  # e.g. a DLL of the other width
            tried.append((f"{candidate} ({origin})", str(error) or type(error).__name__))
    raise LibraryNotFoundError(tried)


def _function(library, header_name, exported):
    # A build that exports the power-on functions under their header names
    # (no stdcall decoration, as on Linux) is served by the same table.
    try:
        return getattr(library, exported)
    except AttributeError:
        return getattr(library, header_name)


class Library:
    """The library's functions under their header names, with argtypes and
    restype set: `Library().TORVIQ_GetDeviceDI(handle, 3, states)`. `path`
    is tried first; see find_library for the whole search order."""

    def __init__(self, path=None):
        library = find_library(path)
        self.path = library._name
        for name, exported, result, arguments in FUNCTIONS:
            function = _function(library, name, exported)
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)


class TorviqError(Exception):
    """A module operation failed; `result` holds its result code."""

    def __init__(self, operation, result):
        super().__init__(f"{operation} returned {result}")
        self.operation = operation
        self.result = result


class ReplyFailedError(TorviqError):
    """RESULT_FAILED: a reply began but was incomplete or invalid."""


class NoReplyError(TorviqError):
    """RESULT_NO_REPLY: nothing arrived within the reply time-out."""


def _check(operation, result):
    if result == RESULT_OK:
        return
    if result == RESULT_NO_REPLY:
        raise NoReplyError(operation, result)
    raise ReplyFailedError(operation, result)


class Device:
    """One COM port, opened at construction and closed by close() (or at
    the end of a `with` block). Each method is one exchange with the module
    at `address` and blocks until its reply or the reply time-out."""

    def __init__(self, port, baud_rate=9600, reply_timeout_ms=1000, library=None,
                 library_path=None):
        self._lib = library if library is not None else Library(library_path)
        self._handle = self._lib.TORVIQ_CreateDevice(port)
        if not self._handle:
            raise MemoryError("TORVIQ_CreateDevice: no memory")
        if self._lib.TORVIQ_InitDevice(self._handle, baud_rate, 0, reply_timeout_ms) != 1:
            self.close()
            raise OSError(f"COM{port} could not be opened")

    def close(self):
        if self._handle:
            self._lib.TORVIQ_ReleaseDevice(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def info(self, address):
        """The module's record as a DeviceInfo."""
        record = DeviceInfo()
        _check("TORVIQ_GetDeviceInfo",
               self._lib.TORVIQ_GetDeviceInfo(self._handle, address, ctypes.byref(record)))
        return record

    def set_info(self, address, byte_a, byte_b, byte_c):
        record = DeviceInfo(byteA=byte_a, byteB=byte_b, byteC=byte_c)
        _check("TORVIQ_SetDeviceInfo",
               self._lib.TORVIQ_SetDeviceInfo(self._handle, address, ctypes.byref(record)))

    def read_analog(self, address, first, last):
        """Analog inputs first..last (at most 124) as a list of 0..65535."""
        count = last - first + 1
        if not 1 <= count <= MAX_ANALOG_CHANNELS:
            raise ValueError(f"channels {first}..{last}: 1 to {MAX_ANALOG_CHANNELS} channels")
        values = (c_int * count)()
        _check("TORVIQ_ReadDeviceAD",
               self._lib.TORVIQ_ReadDeviceAD(self._handle, address, values, 0, first, last))
        return list(values)

    def write_analog(self, address, channel, value):
        _check("TORVIQ_WriteDeviceDA",
               self._lib.TORVIQ_WriteDeviceDA(self._handle, address, value, channel))

    def analog_output(self, address, channel):
        value = c_int()
        _check("TORVIQ_GetDeviceDAVal",
               self._lib.TORVIQ_GetDeviceDAVal(self._handle, address, ctypes.byref(value),
                                               channel))
        return value.value

    def set_outputs(self, address, states):
        """Sets the 16 digital outputs from 16 truth values."""
        if len(states) != 16:
            raise ValueError("16 line states expected")
        lines = LineStates(*(1 if state else 0 for state in states))
        _check("TORVIQ_SetDeviceDO", self._lib.TORVIQ_SetDeviceDO(self._handle, address, lines))

    def outputs(self, address):
        """The 16 digital outputs as a list of booleans."""
        return self._read_lines("TORVIQ_GetDeviceDO", address)

    def inputs(self, address):
        """The 16 digital inputs as a list of booleans."""
        return self._read_lines("TORVIQ_GetDeviceDI", address)

    def _read_lines(self, operation, address):
        lines = LineStates()
        _check(operation, getattr(self._lib, operation)(self._handle, address, lines))
        return [bool(state) for state in lines]


def com_ports(library=None):
    """The COM port numbers the system lists, each once, in the order the
    system first names them."""
    lib = library if library is not None else Library()
    count = c_int(0)
    ports = (c_ubyte * MAX_COM_PORTS)()
    lib.TORVIQ_GetCOMList(ctypes.byref(count), ports)
    return list(ports[:count.value])

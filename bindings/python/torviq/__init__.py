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
import errno
import operator
import os
import sys
import threading
import warnings
import weakref
from ctypes import POINTER, c_int, c_ubyte, c_void_p
from typing import TYPE_CHECKING, Any, List, Optional, Sequence, Tuple, Union

# What the imports above brought in: not the binding's own names.
_BORROWED = frozenset(globals())


def _release_version() -> str:
    """The release version: written into the package when it is built or
    installed (_version.py), else the one the binding's build backend reads
    from the source tree's CMakeLists.txt."""
    try:
        from ._version import version  # type: ignore[import-not-found]
        return str(version)
    except ImportError:
        pass
    import runpy
    backend = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                           "build_backend", "torviq_wheel.py")
    try:
        return str(runpy.run_path(backend)["project_version"]())
    except Exception:  # neither a built package nor a source tree
        return "unknown"


__version__ = _release_version()


def __dir__() -> List[str]:
    # The binding's own names (__all__, made at the end of the module), not
    # the modules and typing names it uses.
    return sorted(__all__ + ["__version__"])


RESULT_OK = 1
RESULT_FAILED = 0
RESULT_NO_REPLY = -4

MAX_ANALOG_CHANNELS = 124  # the longest analog read that can succeed
MAX_COM_PORTS = 255  # the port list never holds more entries

# Why a call failed: the thread's last error as the library sets it
# (GetLastError on Windows, errno on Linux), the header's TORVIQ_ERROR_
# table. A port that did not open may also give the system's own code.
ERROR_CODES_WINDOWS = {
    "NONE": 0,
    "PORT_MISSING": 2,  # ERROR_FILE_NOT_FOUND
    "PORT_IN_USE": 5,  # ERROR_ACCESS_DENIED
    "NOT_SERIAL_PORT": 1,  # ERROR_INVALID_FUNCTION
    "RATE_REFUSED": 87,  # ERROR_INVALID_PARAMETER
    "BAD_ARGUMENT": 160,  # ERROR_BAD_ARGUMENTS
    "NOT_LIVE": 6,  # ERROR_INVALID_HANDLE
    "NOT_OPEN": 21,  # ERROR_NOT_READY
    "NO_REPLY": 1460,  # ERROR_TIMEOUT
    "LINE_GONE": 1167,  # ERROR_DEVICE_NOT_CONNECTED
    "REPLY_CUT_SHORT": 121,  # ERROR_SEM_TIMEOUT
    "REPLY_CHECKSUM": 23,  # ERROR_CRC
    "REPLY_MALFORMED": 13,  # ERROR_INVALID_DATA
    "REQUEST_HELD_UP": 29,  # ERROR_WRITE_FAULT
    "NO_MEMORY": 8,  # ERROR_NOT_ENOUGH_MEMORY
}
ERROR_CODES_POSIX = {
    "NONE": 0,
    "PORT_MISSING": errno.ENOENT,
    "PORT_IN_USE": errno.EBUSY,
    "NOT_SERIAL_PORT": errno.ENOTTY,
    "RATE_REFUSED": errno.EINVAL,
    "BAD_ARGUMENT": errno.EDOM,
    "NOT_LIVE": errno.EBADF,
    "NOT_OPEN": errno.ENOTCONN,
    "NO_REPLY": errno.ETIMEDOUT,
    "LINE_GONE": errno.ENOLINK,
    "REPLY_CUT_SHORT": errno.ETIME,
    "REPLY_CHECKSUM": errno.EBADMSG,
    "REPLY_MALFORMED": errno.EPROTO,
    "REQUEST_HELD_UP": errno.ECOMM,
    "NO_MEMORY": errno.ENOMEM,
    "NOT_OWNED": errno.ESTALE,
}
ERROR_CODES = ERROR_CODES_WINDOWS if sys.platform == "win32" else ERROR_CODES_POSIX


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

    def __repr__(self) -> str:
        fields = ", ".join(f"{name}={getattr(self, name)}" for name, _ in self._fields_)
        return f"torviq.DeviceInfo({fields})"


class LineStates(c_ubyte * 16):  # type: ignore[misc, valid-type]
    """16 line states, entry i for line i: 0 (clear) or 1 (set)."""

    def __repr__(self) -> str:
        return f"torviq.LineStates({list(self)})"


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
# Each library is loaded with its own copy of the thread's last error, which
# ctypes takes right after every call: nothing of Python's can change it
# before the binding reads it.
if sys.platform == "win32":
    LIBRARY_FILE = "torviq_dll.dll"
    SYSTEM_LIBRARY = None

    def _load(path: str) -> ctypes.CDLL:
        return ctypes.WinDLL(path, use_last_error=True)

    def last_error() -> int:
        """The library's last error on this thread (see ERROR_CODES)."""
        return ctypes.get_last_error()

    def _system_text(code: int) -> str:
        return ctypes.FormatError(code).strip()
else:
    LIBRARY_FILE = "libtorviq_dll.so"
    SYSTEM_LIBRARY = "libtorviq_dll.so.1"  # found by the dynamic loader's own search

    def _load(path: str) -> ctypes.CDLL:
        return ctypes.CDLL(path, use_errno=True)

    def last_error() -> int:
        """The library's last error on this thread (see ERROR_CODES)."""
        return ctypes.get_errno()

    def _system_text(code: int) -> str:
        return os.strerror(code)


class LibraryNotFoundError(OSError):
    """No place gave a library that loads; `tried` lists (place, reason)."""

    def __init__(self, tried: List[Tuple[str, str]]) -> None:
        lines = [f"  {place}: {reason}" for place, reason in tried]
        super().__init__(f"{LIBRARY_FILE} could not be loaded; tried, in this order:\n"
                         + "\n".join(lines))
        self.tried = tried


def _candidates(path: Optional[str]) -> List[Tuple[str, str]]:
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


def find_library(path: Optional[str] = None) -> ctypes.CDLL:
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


def _function(library: ctypes.CDLL, header_name: str, exported: str) -> Any:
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

    def __init__(self, path: Optional[str] = None) -> None:
        library = find_library(path)
        self.path = library._name
        for name, exported, result, arguments in FUNCTIONS:
            function = _function(library, name, exported)
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)

    def __repr__(self) -> str:
        return f"<torviq.Library {self.path}>"

    if TYPE_CHECKING:
        # The functions are set per instance, from FUNCTIONS.
        def __getattr__(self, name: str) -> Any: ...


class TorviqError(Exception):
    """A call on a Device did not succeed. `operation` names the library
    function, `result` is its result code (None when the library was not
    called), `address` the module, `port` the COM port and `code` the
    library's last error (see ERROR_CODES; None when the library was not
    called)."""

    def __init__(self, message: str, operation: str, result: Optional[int] = None,
                 address: Optional[int] = None, port: Optional[int] = None,
                 code: Optional[int] = None) -> None:
        super().__init__(message)
        self.operation = operation
        self.result = result
        self.address = address
        self.port = port
        self.code = code


class PortNotOpenedError(TorviqError, OSError):
    """TORVIQ_InitDevice did not open the port. `path` is the device the
    library tried, `errno` (and `code`) the reason as the system or the
    library gave it, `strerror` the system's words for it."""

    def __init__(self, message: str, port: int, path: str, code: int) -> None:
        super().__init__(message, "TORVIQ_InitDevice", 0, None, port, code)
        self.path = path
        self.errno = code
        self.strerror = _system_text(code)
        self.filename = path

    def __str__(self) -> str:
        return str(self.args[0])


class PortMissingError(PortNotOpenedError):
    """No device at the port's path."""


class PortInUseError(PortNotOpenedError):
    """Another device, in this process or another, holds the port."""


class NotASerialPortError(PortNotOpenedError):
    """The path opens, but not as a serial port (terminal)."""


class RateRefusedError(PortNotOpenedError):
    """The port refused the baud rate."""


class NoReplyError(TorviqError):
    """RESULT_NO_REPLY: nothing arrived within the reply time-out."""


class LineGoneError(NoReplyError):
    """The line went away: the port failed or is gone (an adapter
    unplugged, the far end closed). Calls wait out their time-out and the
    port is opened again when it is back."""


class RequestHeldUpError(NoReplyError):
    """The request did not leave the line in time (flow control, a stalled
    driver): nothing could answer it."""


class ReplyFailedError(TorviqError):
    """RESULT_FAILED: a reply began but was incomplete or failed its checks.
    `reason` says which, in words (None when the library did not say)."""

    reason: Optional[str] = None


class ReplyCutShortError(ReplyFailedError):
    """The reply began but was incomplete within the reply time-out."""

    reason = "the reply was cut short: incomplete within the reply time-out"


class ReplyChecksumError(ReplyFailedError):
    """The reply arrived whole and failed its checksum."""

    reason = "the reply failed its checksum"


class ReplyMalformedError(ReplyFailedError):
    """The reply arrived whole with a wrong head, length byte or tail."""

    reason = "the reply was malformed: wrong head, length or tail"


class DeviceClosedError(TorviqError):
    """The Device was closed: its port is released and no call reaches the
    library any more."""


def _codes(*names: str) -> frozenset:
    return frozenset(ERROR_CODES[name] for name in names if name in ERROR_CODES)


# The system's own codes of an open that failed, beside the table's.
if sys.platform == "win32":
    _MISSING = _codes("PORT_MISSING") | {3, 123}  # path not found, invalid name
    _IN_USE = _codes("PORT_IN_USE") | {32}  # sharing violation
else:
    _MISSING = _codes("PORT_MISSING") | {errno.ENXIO, errno.ENODEV, errno.ENOTDIR}
    _IN_USE = _codes("PORT_IN_USE")

_OPEN_ERRORS = [
    (_MISSING, PortMissingError, "no such port"),
    (_IN_USE, PortInUseError, "access denied or in use" if sys.platform == "win32" else "in use"),
    (_codes("NOT_SERIAL_PORT"), NotASerialPortError,
     "not a serial port" if sys.platform == "win32" else "not a terminal"),
    (_codes("RATE_REFUSED"), RateRefusedError, "rate refused"),
]
_REPLY_ERRORS = {
    ERROR_CODES["REPLY_CUT_SHORT"]: ReplyCutShortError,
    ERROR_CODES["REPLY_CHECKSUM"]: ReplyChecksumError,
    ERROR_CODES["REPLY_MALFORMED"]: ReplyMalformedError,
}


def port_path(port: int) -> str:
    """The device the library opens for COM<port>: the network line that
    TORVIQ_COM<port> names; else on Linux the path in it, or
    /dev/ttyS<port - 1>; on Windows \\\\.\\COM<port>."""
    mapped = os.environ.get(f"TORVIQ_COM{port}")
    if mapped and (sys.platform != "win32" or mapped.lower().startswith(_LINE_SCHEMES)):
        return mapped
    if sys.platform == "win32":
        return f"\\\\.\\COM{port}"
    return f"/dev/ttyS{port - 1}" if port >= 1 else f"COM{port}"


def _mapping_hint(port: int) -> str:
    """On Linux, where COM<port> leads when TORVIQ_COM<port> does not say."""
    variable = f"TORVIQ_COM{port}"
    if sys.platform == "win32" or os.environ.get(variable):
        return ""
    if port < 1:
        return (f"\n  COM{port} leads nowhere unless {variable} names a device, "
                f"e.g. {variable}=/dev/ttyUSB0")
    return (f"\n  COM{port} is /dev/ttyS{port - 1} because {variable} is not set; for another "
            f"device set it, e.g. {variable}=/dev/ttyUSB0")


def _open_error(port: int, code: int) -> PortNotOpenedError:
    """The exception for a port that did not open with last error `code`."""
    path = port_path(port)
    kind, words = PortNotOpenedError, "not opened"
    for codes, error, text in _OPEN_ERRORS:
        if code in codes:
            kind, words = error, text
            break
    message = (f"COM{port}: the port could not be opened: {path}: {words} "
               f"(error {code}: {_system_text(code)}){_mapping_hint(port)}")
    return kind(message, port, path, code)


_C_INT_MIN = -2 ** 31
_C_INT_MAX = 2 ** 31 - 1


def _c_int(name: str, value: object) -> int:
    """`value` as a C int: an integer (not a bool) from -2**31 to 2**31 - 1.
    TypeError or OverflowError otherwise: ctypes would silently keep only
    the low 32 bits (Device(2**32 + 3) would open COM3)."""
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    number = operator.index(value)  # type: ignore[arg-type]
    if not _C_INT_MIN <= number <= _C_INT_MAX:
        raise OverflowError(f"{name} {number} does not fit a C int "
                            f"({_C_INT_MIN} to {_C_INT_MAX})")
    return number


def _caller_line() -> Tuple[str, int]:
    """(file, line) of the first frame outside this module: where the
    application called into the binding."""
    frame = sys._getframe(1)
    while frame.f_back is not None and frame.f_code.co_filename == __file__:
        frame = frame.f_back
    return frame.f_code.co_filename, frame.f_lineno


def _release_unclosed(library: "Library", handle: int, port: int, owner: int,
                      opened_at: Tuple[str, int]) -> None:
    # Runs when a Device that was never closed is collected (or at exit).
    # The warning names the line that opened it; a forked child that never
    # used its inherited copy has nothing to be warned about.
    if os.getpid() == owner:
        filename, lineno = opened_at
        warnings.warn_explicit(
            f"unclosed torviq.Device on COM{port}: close it, or use it in a with block",
            ResourceWarning, filename, lineno)
    library.TORVIQ_ReleaseDevice(handle)


# The line addresses a Device takes in place of a COM number.
_LINE_SCHEMES = ("tcp://", "rfc2217://")
_mapping_lock = threading.Lock()


def _unmapped_com_number() -> int:
    """The highest COM number that no TORVIQ_COM<n> variable maps yet."""
    for number in range(MAX_COM_PORTS, 0, -1):
        if not os.environ.get(f"TORVIQ_COM{number}"):
            return number
    raise OSError("every COM number is mapped by a TORVIQ_COM<n> variable")


class Device:
    """One COM port, or a line through a network serial server given by its
    address ("rfc2217://host:port", "tcp://host:port"), opened at
    construction and closed by close() or at the end of a `with` block.
    Each method is one exchange with the module at `address` and blocks
    until its reply arrives or the reply time-out has run out; it raises
    NoReplyError or ReplyFailedError when the exchange fails, and
    DeviceClosedError after close().

    A Device may be shared by threads: its calls and its close run one at a
    time. A Device that is dropped without close() releases its port when
    it is collected, with a ResourceWarning.

    A line address is reached through the highest COM number that no
    TORVIQ_COM<n> variable maps: the Device sets that variable while it is
    open (its `port`; `line_address` holds the address).

    port (when not a line address), baud_rate, reply_timeout_ms and every
    address, channel and value must be integers that fit a C int:
    TypeError for other types (bool included), OverflowError for larger
    numbers."""

    def __init__(self, port: Union[int, str], baud_rate: int = 9600,
                 reply_timeout_ms: int = 1000, library: Optional["Library"] = None,
                 library_path: Optional[str] = None) -> None:
        self._handle: Optional[int] = None
        self._mapped: Optional[str] = None
        self.line_address: Optional[str] = None
        if isinstance(port, str) and port.lower().startswith(_LINE_SCHEMES):
            self.line_address = port
        else:
            # Anything else must be a COM number: TypeError for other text.
            self.port = _c_int("port", port)
        self.reply_timeout_ms = _c_int("reply_timeout_ms", reply_timeout_ms)
        baud_rate = _c_int("baud_rate", baud_rate)
        self._lock = threading.Lock()
        self._lib = library if library is not None else Library(library_path)
        with _mapping_lock:
            if self.line_address is not None:
                # The library reaches a line address through a COM number
                # that TORVIQ_COM<n> maps to it, read as the device opens.
                self.port = _unmapped_com_number()
                self._mapped = f"TORVIQ_COM{self.port}"
                os.environ[self._mapped] = self.line_address
            handle = self._lib.TORVIQ_CreateDevice(self.port)
            if not handle:
                self._unmap()
                raise MemoryError(f"{self._name()}: no memory for a device")
            if self._lib.TORVIQ_InitDevice(handle, baud_rate, 0, self.reply_timeout_ms) != 1:
                code = last_error()
                self._lib.TORVIQ_ReleaseDevice(handle)
                error = _open_error(self.port, code)
                self._unmap()
                raise error
        self._handle = handle
        self._owner = os.getpid()
        self._finalizer = weakref.finalize(self, _release_unclosed, self._lib, handle, self.port,
                                           self._owner, _caller_line())

    @property
    def closed(self) -> bool:
        """True once close() has run."""
        return self._handle is None

    def close(self) -> None:
        """Releases the port, after a call under way in another thread has
        ended. A second close, or one at the same time, does nothing."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is None:
                return
            self._finalizer.detach()
            self._lib.TORVIQ_ReleaseDevice(handle)
            with _mapping_lock:
                self._unmap()

    def _unmap(self) -> None:
        """Removes the COM number mapped to the line address, if any."""
        if self._mapped is not None and os.environ.get(self._mapped) == self.line_address:
            del os.environ[self._mapped]
        self._mapped = None

    def _name(self) -> str:
        return self.line_address if self.line_address is not None else f"COM{self.port}"

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        if self.line_address is not None:
            return f"<torviq.Device {self.line_address} (COM{self.port}) {state}>"
        return f"<torviq.Device COM{self.port} {state}>"

    def _call(self, operation: str, address: int, *arguments: Any) -> None:
        """Runs one module operation under the Device's lock; raises on any
        result but RESULT_OK."""
        with self._lock:
            if self._handle is None:
                raise DeviceClosedError(f"COM{self.port}: the device is closed", operation,
                                        address=address, port=self.port)
            if os.getpid() != self._owner:
                raise TorviqError(f"COM{self.port}: the device belongs to the parent process; "
                                  "open a Device in this process", operation,
                                  address=address, port=self.port)
            result = getattr(self._lib, operation)(self._handle, address, *arguments)
            code = last_error()
        if result == RESULT_OK:
            return
        details = (operation, result, address, self.port, code)
        # The library sends the low 8 bits of the address.
        module = f"module 0x{address & 0xFF:02X} on COM{self.port}"
        if code == ERROR_CODES["LINE_GONE"]:
            raise LineGoneError(f"COM{self.port}: the line went away ({port_path(self.port)} "
                                "failed or is gone); calls wait out their time-out and the "
                                "port is opened again when it is back", *details)
        if code == ERROR_CODES["REQUEST_HELD_UP"]:
            raise RequestHeldUpError(f"{module}: the request was held up: it did not leave "
                                     "the line in time", *details)
        if code in _REPLY_ERRORS:
            error = _REPLY_ERRORS[code]
            raise error(f"{module}: {error.reason}", *details)
        if result == RESULT_NO_REPLY:
            raise NoReplyError(f"{module}: no reply within {self.reply_timeout_ms} ms", *details)
        raise ReplyFailedError(f"{module}: the reply was incomplete or failed its checks",
                               *details)

    def info(self, address: int) -> DeviceInfo:
        """The module's record (TORVIQ_GetDeviceInfo): wordA, wordB and
        wordC (0 to 65535), byteA, byteB and byteC (0 to 255)."""
        record = DeviceInfo()
        self._call("TORVIQ_GetDeviceInfo", _c_int("address", address), ctypes.byref(record))
        return record

    def set_info(self, address: int, byte_a: int, byte_b: int, byte_c: int) -> None:
        """Sends the three settings bytes of the module's record
        (TORVIQ_SetDeviceInfo); only their low 8 bits count."""
        record = DeviceInfo(byteA=_c_int("byte_a", byte_a), byteB=_c_int("byte_b", byte_b),
                            byteC=_c_int("byte_c", byte_c))
        self._call("TORVIQ_SetDeviceInfo", _c_int("address", address), ctypes.byref(record))

    def read_analog(self, address: int, first: int, last: int) -> List[int]:
        """Analog inputs first..last, at most 124 in one exchange
        (TORVIQ_ReadDeviceAD), as a list of 0 to 65535. ValueError for an
        empty or longer range."""
        first, last = _c_int("first", first), _c_int("last", last)
        count = last - first + 1
        if not 1 <= count <= MAX_ANALOG_CHANNELS:
            raise ValueError(f"channels {first}..{last}: 1 to {MAX_ANALOG_CHANNELS} channels")
        values = (c_int * count)()
        self._call("TORVIQ_ReadDeviceAD", _c_int("address", address), values, 0, first, last)
        return list(values)

    def write_analog(self, address: int, channel: int, value: int) -> None:
        """Sets analog output `channel` to the low 16 bits of `value`
        (TORVIQ_WriteDeviceDA)."""
        self._call("TORVIQ_WriteDeviceDA", _c_int("address", address), _c_int("value", value),
                   _c_int("channel", channel))

    def analog_output(self, address: int, channel: int) -> int:
        """The value analog output `channel` is set to, 0 to 65535
        (TORVIQ_GetDeviceDAVal)."""
        value = c_int()
        self._call("TORVIQ_GetDeviceDAVal", _c_int("address", address), ctypes.byref(value),
                   _c_int("channel", channel))
        return value.value

    def set_outputs(self, address: int, states: Sequence[object]) -> None:
        """Sets the 16 digital outputs from 16 truth values, line i from
        states[i] (TORVIQ_SetDeviceDO). ValueError for another count."""
        if len(states) != 16:
            raise ValueError("16 line states expected")
        lines = LineStates(*(1 if state else 0 for state in states))
        self._call("TORVIQ_SetDeviceDO", _c_int("address", address), lines)

    def outputs(self, address: int) -> List[bool]:
        """The 16 digital outputs as booleans, line i at index i
        (TORVIQ_GetDeviceDO)."""
        return self._read_lines("TORVIQ_GetDeviceDO", address)

    def inputs(self, address: int) -> List[bool]:
        """The 16 digital inputs as booleans, line i at index i
        (TORVIQ_GetDeviceDI)."""
        return self._read_lines("TORVIQ_GetDeviceDI", address)

    def _read_lines(self, operation: str, address: int) -> List[bool]:
        lines = LineStates()
        self._call(operation, _c_int("address", address), lines)
        return [bool(state) for state in lines]


# The targets that the library writes to without opening a file.
_TRACE_STREAMS = ("stderr", "debug") if sys.platform == "win32" else ("stderr",)


def trace(target: Optional[Union[str, "os.PathLike[str]"]]) -> None:
    """Turns the library's trace on or off for the devices initialised after
    the call: "stderr", on Windows also "debug" (the debugger's output), or
    the path of a file that each line is appended to; None or "" turns it
    off. It sets TORVIQ_TRACE in the process's environment, which the
    library reads as each device opens. A file is opened for appending
    first: OSError when it cannot be, and the trace stays as it was (the
    library itself would leave it off without a word):

        torviq.trace("torviq-trace.log")
        with torviq.Device(3) as device:   # traced
            device.inputs(1)
    """
    if target is None or os.fspath(target) == "":
        os.environ.pop("TORVIQ_TRACE", None)
        return
    path = os.fspath(target)
    if path not in _TRACE_STREAMS:
        with open(path, "a", encoding="utf-8"):
            pass
    os.environ["TORVIQ_TRACE"] = path


def com_ports(library: Optional[Library] = None) -> List[int]:
    """The COM port numbers the system lists (TORVIQ_GetCOMList), each once:
    on Windows in the order the registry first names them, on Linux
    ascending."""
    lib = library if library is not None else Library()
    count = c_int(0)
    ports = (c_ubyte * MAX_COM_PORTS)()
    lib.TORVIQ_GetCOMList(ctypes.byref(count), ports)
    return list(ports[:count.value])


# Every public name defined above, whatever is added later.
__all__ = sorted(name for name in globals()
                 if not name.startswith("_") and name not in _BORROWED)

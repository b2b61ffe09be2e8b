"""The exports as include/torviq_dll.h declares them, and the export names
of torviq_dll.dll, for the checks of the SDK and of the bindings."""
import re
from dataclasses import dataclass
from typing import List

POINTER = "pointer"  # as wide as the platform's pointers
INT32 = "int32"


@dataclass
class Export:
    name: str
    result: str  # POINTER or INT32
    arguments: List[str]  # POINTER or INT32 per argument, in order


def _width_of(declaration: str) -> str:
    declaration = declaration.strip()
    if "*" in declaration or re.search(r"\b(TORVIQ_HANDLE|LineStates)\b", declaration):
        return POINTER  # LineStates is an array, passed as a pointer
    if re.fullmatch(r"(const\s+)?int(\s+\w+)?", declaration):
        return INT32
    raise ValueError(f"argument of unknown width: {declaration!r}")


def read_header(path: str) -> List[Export]:
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"^[ \t]*#.*$", " ", text, flags=re.M)  # preprocessor lines
    exports = []
    for match in re.finditer(r"([\w\s\*]+?)\s+TORVIQ_API\s+(TORVIQ_\w+)\s*\(([^)]*)\)\s*;", text):
        result, name, arguments = match.groups()
        widths = [] if arguments.strip() in ("", "void") else [
            _width_of(a) for a in arguments.split(",")]
        exports.append(Export(name, _width_of(result), widths))
    if not exports:
        raise ValueError(f"no exports found in {path}")
    return exports


def read_def_exports(path: str) -> dict:
    """Export name -> ordinal, from a .def file of the form `Name @ordinal`."""
    exports = {}
    in_exports = False
    for line in open(path, encoding="utf-8"):
        line = line.split(";", 1)[0].strip()
        if line == "EXPORTS":
            in_exports = True
        elif in_exports and line:
            match = re.fullmatch(r"(\S+)\s+@(\d+)", line)
            if not match:
                raise ValueError(f"unexpected line in {path}: {line!r}")
            exports[match.group(1)] = int(match.group(2))
    return exports


def dll_name_of(export: Export, def_exports: dict) -> str:
    """The name under which the DLL exports a header function: its own, or
    the 32-bit decorated name _Name@bytes for the power-on functions."""
    if export.name in def_exports:
        return export.name
    decorated = f"_{export.name}@{4 * len(export.arguments)}"
    if decorated in def_exports:
        return decorated
    raise ValueError(f"{export.name} is not in the export table")

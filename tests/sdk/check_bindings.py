"""Compares the language bindings with include/torviq_dll.h so that they
cannot drift apart: every function with its export name, its number of
arguments and the width of each (32-bit int or pointer), the result codes,
the fields of DeviceInfo, the 16 entries of LineStates, the size of the
port list and the most channels of one analog read.

    check_bindings.py --header H --def D --python torviq/__init__.py --csharp Torviq.cs
"""
import argparse
import ast
import errno
import re
import sys

from header_exports import INT32, POINTER, dll_name_of, read_def_exports, read_header

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def header_constants(path):
    text = open(path, encoding="utf-8").read()
    codes = {m[0]: int(m[1]) for m in re.findall(r"#define\s+(RESULT_\w+)\s+\(?(-?\d+)\)?", text)}
    fields = re.search(r"typedef struct DeviceInfo \{(.*?)\}", text, re.S).group(1)
    fields = re.findall(r"int\s+(\w+);", fields)
    lines = int(re.search(r"typedef unsigned char LineStates\[(\d+)\];", text).group(1))
    return codes, fields, lines


# --- Python: FUNCTIONS, the RESULT_ constants, DeviceInfo and LineStates.
def python_width(node):
    if isinstance(node, ast.Name) and node.id == "c_int":
        return INT32
    if isinstance(node, ast.Name) and node.id == "c_void_p":
        return POINTER
    if isinstance(node, ast.Call) and getattr(node.func, "id", "") == "POINTER":
        return POINTER
    return f"unknown ({ast.dump(node)})"


def read_python(path):
    tree = ast.parse(open(path, encoding="utf-8").read())
    functions, codes, fields, lines = {}, {}, [], None
    for node in tree.body:
        if isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name):
            target, value = node.targets[0].id, node.value
            if target == "FUNCTIONS":
                for entry in value.elts:
                    name, exported, result, arguments = entry.elts
                    functions[name.value] = (exported.value, python_width(result),
                                             [python_width(a) for a in arguments.elts])
            elif target.startswith("RESULT_"):
                codes[target] = ast.literal_eval(value)
        elif isinstance(node, ast.ClassDef) and node.name == "LineStates":
            # class LineStates(c_ubyte * 16): the array type with a repr.
            base = node.bases[0] if node.bases else None
            check(isinstance(base, ast.BinOp) and getattr(base.left, "id", "") == "c_ubyte",
                  "Python LineStates of c_ubyte")
            if isinstance(base, ast.BinOp):
                lines = base.right.value
        elif isinstance(node, ast.ClassDef) and node.name == "DeviceInfo":
            for statement in node.body:
                if isinstance(statement, ast.Assign) and statement.targets[0].id == "_fields_":
                    for field in statement.value.elts:
                        check(python_width(field.elts[1]) == INT32, "Python DeviceInfo int fields")
                        fields.append(field.elts[0].value)
    check("WinDLL" in open(path, encoding="utf-8").read(), "Python loads the DLL with WinDLL")
    return functions, codes, fields, lines


# --- C#: the DllImport declarations, ResultCode, DeviceInfo, LineCount.
CSHARP_IMPORT = re.compile(
    r"\[DllImport\(([^\]]*)\)\]\s*public static extern (\w+) (\w+)\(([^;]*)\);")


def csharp_width(parameter):
    kind = parameter.split()[:-1]
    if kind[0] in ("ref", "out") or kind[-1].endswith("[]") or kind[-1] == "IntPtr":
        return POINTER
    if kind == ["int"]:
        return INT32
    return f"unknown ({' '.join(kind)})"


def read_csharp(path):
    text = open(path, encoding="utf-8").read()
    functions = {}
    for attributes, result, name, parameters in CSHARP_IMPORT.findall(text):
        # Only the library's own imports: the C library's setenv is no export.
        if not attributes.startswith("Dll,"):
            continue
        entry = re.search(r'EntryPoint = "([^"]+)"', attributes)
        # Winapi: __stdcall on Windows, the C convention on Linux.
        check("CallingConvention = CallingConvention.Winapi" in attributes,
              f"C# {name} is Winapi")
        check("ExactSpelling = true" in attributes, f"C# {name} is ExactSpelling")
        parameters = re.sub(r"\[[^\]]+\]", "", parameters)  # attributes hold commas
        widths = [csharp_width(p) for p in parameters.split(",")] if parameters.strip() else []
        # A function imported under two export names (the DLL's and the
        # Linux library's) has two declarations.
        functions.setdefault(name, []).append(
            (entry.group(1) if entry else None,
             POINTER if result == "IntPtr" else INT32 if result == "int" else result, widths))
    names = {"Ok": "RESULT_OK", "Failed": "RESULT_FAILED", "NoReply": "RESULT_NO_REPLY"}
    codes = {names[k]: int(v)
             for k, v in re.findall(r"public const int (\w+) = (-?\d+);", text) if k in names}
    struct = re.search(r"StructLayout\(LayoutKind\.Sequential[^\]]*\)\]\s*public struct "
                       r"DeviceInfo\s*\{(.*?)\}", text, re.S)
    fields = re.findall(r"public int (\w+);", struct.group(1)) if struct else []
    lines = re.search(r"public const int LineCount = (\d+);", text)
    for _, _, name, parameters in CSHARP_IMPORT.findall(text):
        if "byte[] states" in parameters:
            check("SizeConst = LineCount" in parameters, f"C# {name}: 16-byte line states")
    return functions, codes, fields, int(lines.group(1)) if lines else None


def compare(language, header, def_exports, codes, fields, lines, bound, both_systems=False):
    """both_systems: the binding imports each function under the DLL's
    export name and, where that differs, also under the header's name, the
    Linux library's."""
    functions, bound_codes, bound_fields, bound_lines = bound
    names = [e.name for e in header]
    check(sorted(functions) == sorted(names),
          f"{language}: functions {sorted(set(functions) ^ set(names))} differ from the header")
    for export in header:
        if export.name not in functions:
            continue
        entries = functions[export.name]
        if not isinstance(entries, list):
            entries = [entries]
        expected = {dll_name_of(export, def_exports)}
        if both_systems:
            expected.add(export.name)
        imported = {exported for exported, _, _ in entries}
        check(imported == expected and len(entries) == len(expected),
              f"{language} {export.name}: export names {sorted(imported)}, "
              f"the libraries have {sorted(expected)}")
        for _, result, arguments in entries:
            check(result == export.result, f"{language} {export.name}: result {result}, "
                                            f"header {export.result}")
            check(len(arguments) == len(export.arguments),
                  f"{language} {export.name}: {len(arguments)} arguments, header "
                  f"{len(export.arguments)}")
            for i, (bound_width, width) in enumerate(zip(arguments, export.arguments)):
                check(bound_width == width,
                      f"{language} {export.name} argument {i + 1}: {bound_width}, header {width}")
    check(bound_codes == codes, f"{language}: result codes {bound_codes}, header {codes}")
    check([f.lower() for f in bound_fields] == [f.lower() for f in fields],
          f"{language}: DeviceInfo fields {bound_fields}, header {fields}")
    check(bound_lines == lines, f"{language}: LineStates of {bound_lines}, header {lines}")


# The header's bounds and each binding's copy of them: Python, then C#.
BOUNDS = (
    ("TORVIQ_MAX_COM_PORTS", "port list room",
     r"^MAX_COM_PORTS = (\d+)", r"public const int MaxComPorts = (\d+);"),
    ("TORVIQ_MAX_ANALOG_CHANNELS", "analog channels per read",
     r"^MAX_ANALOG_CHANNELS = (\d+)", r"public const int MaxAnalogChannels = (\d+);"),
)


def check_bounds(header, python, csharp):
    """Each binding's copy of a bound of the header is the header's value."""
    def number(path, pattern):
        match = re.search(pattern, open(path, encoding="utf-8").read(), re.M)
        return int(match.group(1)) if match else None
    for macro, what, python_pattern, csharp_pattern in BOUNDS:
        bound = number(header, rf"^#define {macro} (\d+)")
        check(bound is not None, f"the header defines {macro}")
        for language, path, pattern in (("Python", python, python_pattern),
                                        ("C#", csharp, csharp_pattern)):
            size = number(path, pattern)
            check(size == bound, f"{language}: {what} {size}, header {macro} {bound}")


def header_error_codes(path):
    """The header's TORVIQ_ERROR_ table: {cause: Windows number} and {cause:
    errno number} (the POSIX branch names errno constants)."""
    text = open(path, encoding="utf-8").read()
    windows_part, posix_part = re.search(
        r"#if defined\(_WIN32\)\n(#define TORVIQ_ERROR_.*?)#else\n(.*?)#endif", text, re.S).groups()
    windows = {m[0]: int(m[1]) for m in re.findall(r"#define TORVIQ_ERROR_(\w+) (\d+)", windows_part)}
    posix = {}
    for cause, value in re.findall(r"#define TORVIQ_ERROR_(\w+) (\w+)", posix_part):
        posix[cause] = int(value) if value.isdigit() else getattr(errno, value)
    return windows, posix


def python_error_codes(path):
    tree = ast.parse(open(path, encoding="utf-8").read())
    tables = {}
    for node in tree.body:
        if (isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name)
                and node.targets[0].id in ("ERROR_CODES_WINDOWS", "ERROR_CODES_POSIX")):
            table = {}
            for key, value in zip(node.value.keys, node.value.values):
                table[key.value] = (getattr(errno, value.attr) if isinstance(value, ast.Attribute)
                                    else ast.literal_eval(value))
            tables[node.targets[0].id] = table
    return tables.get("ERROR_CODES_WINDOWS", {}), tables.get("ERROR_CODES_POSIX", {})


def csharp_error_codes(path):
    """ErrorCode's fields: {CAUSE: (Windows, Linux)}."""
    text = open(path, encoding="utf-8").read()
    codes = {}
    for name, windows, linux in re.findall(
            r"public static readonly int (\w+) = (?:Windows \? (-?\d+) : )?(-?\d+);", text):
        cause = re.sub(r"(?<!^)([A-Z])", r"_\1", name).upper()
        codes[cause] = (int(windows) if windows else int(linux), int(linux))
    return codes


def check_error_codes(header, python, csharp):
    """Each binding's copy of the last-error table is the header's, on both
    systems."""
    windows, posix = header_error_codes(header)
    check(len(windows) >= 14 and len(posix) >= 14, "the header has the last-error table")
    python_windows, python_posix = python_error_codes(python)
    check(python_windows == windows, f"Python: Windows codes {python_windows}, header {windows}")
    check(python_posix == posix, f"Python: POSIX codes {python_posix}, header {posix}")
    for cause, (on_windows, on_linux) in csharp_error_codes(csharp).items():
        check(posix.get(cause) == on_linux, f"C# ErrorCode {cause}: Linux {on_linux}, "
                                            f"header {posix.get(cause)}")
        if cause in windows:
            check(windows[cause] == on_windows, f"C# ErrorCode {cause}: Windows {on_windows}, "
                                                f"header {windows[cause]}")
    check(set(csharp_error_codes(csharp)) | {"NONE"} == set(posix),
          f"C#: ErrorCode covers {sorted(csharp_error_codes(csharp))}, header {sorted(posix)}")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--header", "--def", "--python", "--csharp"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    header = read_header(args.header)
    def_exports = read_def_exports(args.__dict__["def"])
    codes, fields, lines = header_constants(args.header)
    check(len(header) == 16, f"{len(header)} functions in the header")
    compare("Python", header, def_exports, codes, fields, lines, read_python(args.python))
    compare("C#", header, def_exports, codes, fields, lines, read_csharp(args.csharp),
            both_systems=True)
    check_bounds(args.header, args.python, args.csharp)
    check_error_codes(args.header, args.python, args.csharp)
    for message in failures:
        print("FAILED:", message)
    print("bindings:", "all checks passed" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""Checks an installed SDK tree: every file in its place, the DLL's export
table as lib/torviq_dll.def lists it and as the header declares it, and
torviq_dll.lib importing each function under the name the DLL exports it
by, for the symbol an MSVC-built caller refers to.

    check_sdk_tree.py --sdk DIR --machine x86|x64 [--with-tool 0|1]
"""
import argparse
import os
import struct
import sys

from header_exports import dll_name_of, read_def_exports, read_header
from sdk_files import expected_files

MACHINES = {"x86": 0x14C, "x64": 0x8664}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def read_pe_exports(path):
    """(machine, module name, {name: (ordinal, rva)}) of a PE file."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
    machine, sections, _, _, _, optional_size = struct.unpack_from("<HHIIIH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    export_rva, _ = struct.unpack_from("<II", data, directories)
    table = optional + optional_size
    section_list = [struct.unpack_from("<8sIIII", data, table + 40 * i) for i in range(sections)]

    def offset(rva):
        for _, size, address, raw_size, raw in section_list:
            if address <= rva < address + max(size, raw_size):
                return rva - address + raw
        raise ValueError(f"RVA {rva:#x} in no section")

    def string(rva):
        start = offset(rva)
        return data[start:data.index(b"\0", start)].decode()

    fields = struct.unpack_from("<IIHHIIIIIII", data, offset(export_rva))
    name_rva, base, function_count, name_count, functions, names, ordinals = fields[4:]
    exports = {}
    for i in range(name_count):
        name = string(struct.unpack_from("<I", data, offset(names) + 4 * i)[0])
        index = struct.unpack_from("<H", data, offset(ordinals) + 2 * i)[0]
        rva = struct.unpack_from("<I", data, offset(functions) + 4 * index)[0]
        exports[name] = (base + index, rva)
    check(function_count == name_count, "every export has a name")
    return machine, string(name_rva), exports


def read_short_imports(path):
    """{symbol: (machine, import name)} of the short import objects of an
    MSVC-format import library, and the archive's symbol index."""
    data = open(path, "rb").read()
    assert data[:8] == b"!<arch>\n", "not an archive"
    imports, index, position = {}, set(), 8
    while position + 60 <= len(data):
        header = data[position:position + 60]
        size = int(header[48:58])
        body = data[position + 60:position + 60 + size]
        member = header[:16].decode().strip()
        if member == "/" and not index:  # first linker member: big-endian index
            count = struct.unpack_from(">I", body, 0)[0]
            names = body[4 + 4 * count:].split(b"\0")[:count]
            index = {n.decode() for n in names}
        elif body[:4] == b"\0\0\xff\xff":
            machine, _, _, _, kind = struct.unpack_from("<HIIHH", body, 6)
            symbol, dll = body[20:].split(b"\0")[:2]
            symbol = symbol.decode()
            name_type = (kind >> 2) & 7
            if name_type == 1:  # IMPORT_NAME: the symbol itself
                name = symbol
            elif name_type == 2:  # IMPORT_NAME_NOPREFIX
                name = symbol[1:] if symbol[:1] in "?@_" else symbol
            elif name_type == 3:  # IMPORT_NAME_UNDECORATE
                name = (symbol[1:] if symbol[:1] in "?@_" else symbol).split("@")[0]
            else:
                name = None
            imports[symbol] = (machine, name, dll.decode())
        position += 60 + size + (size & 1)
    return imports, index


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sdk", required=True)
    parser.add_argument("--machine", choices=MACHINES, required=True)
    parser.add_argument("--with-tool", type=int, default=0,
                        help="1 when the build has the command-line tool")
    args = parser.parse_args()

    for name in expected_files(args.with_tool):
        check(os.path.isfile(os.path.join(args.sdk, name)), f"missing {name}")
    if failures:
        return report()

    header = read_header(os.path.join(args.sdk, "include/torviq_dll.h"))
    listed = read_def_exports(os.path.join(args.sdk, "lib/torviq_dll.def"))
    machine, module, exported = read_pe_exports(os.path.join(args.sdk, "bin/torviq_dll.dll"))

    check(machine == MACHINES[args.machine], f"DLL machine {machine:#x}")
    check(module == "torviq_dll.dll", f"module name {module}")
    check({n: o for n, (o, _) in exported.items()} == listed,
          f"DLL exports {sorted(exported)} differ from lib/torviq_dll.def")
    check(len(header) == 16 == len(listed), "16 functions in the header and the table")
    for get, set_ in (("DA@16", "DA@16"), ("DO@12", "DO@12")):
        pair = [exported.get(f"_TORVIQ_{verb}PowerOnValue{suffix}")
                for verb, suffix in (("Get", get), ("Set", set_))]
        check(None not in pair and pair[0][1] == pair[1][1], f"power-on {get} pair, one address")

    imports, index = read_short_imports(os.path.join(args.sdk, "lib/torviq_dll.lib"))
    for export in header:
        dll_name = dll_name_of(export, listed)
        if args.machine == "x86":
            # MSVC decorates a __stdcall function as _Name@bytes.
            symbol = f"_{export.name}@{4 * len(export.arguments)}"
            found = imports.get(symbol)
        else:
            # No decoration; a power-on name is an alias of its decorated
            # import, listed in the archive's index.
            symbol = export.name
            found = imports.get(symbol) or imports.get(dll_name)
            check(symbol in index and f"__imp_{symbol}" in index, f"{symbol} in the lib's index")
        check(found is not None, f"torviq_dll.lib has no import for {symbol}")
        if found:
            lib_machine, name, dll = found
            check(lib_machine == MACHINES[args.machine], f"{symbol}: machine {lib_machine:#x}")
            check(name == dll_name, f"{symbol} imports {name!r}, the DLL exports {dll_name!r}")
            check(dll == "torviq_dll.dll", f"{symbol} imports from {dll}")
    return report()


def report():
    for message in failures:
        print("FAILED:", message)
    print("SDK tree:", "all checks passed" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

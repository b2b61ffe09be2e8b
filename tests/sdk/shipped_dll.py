"""Checks of the DLL as shipped: stripped of its debug information, which
lies in a separate file that the DLL names in its .gnu_debuglink section
(with that file's CRC-32), and with the same version record as the DLL that
the build made.

    check(dll_bytes, debug_bytes, debug_name, reference_dll_bytes)
returns a list of failure messages."""
import struct
import zlib

RT_VERSION = 16


def sections(data):
    """{name: (virtual address, raw bytes)} of a PE image, long names
    (/N, an offset into the COFF string table) resolved."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    _, count, _, symbols, symbol_count, optional_size = struct.unpack_from("<HHIIIH", data, pe + 4)
    strings = symbols + 18 * symbol_count
    table = pe + 24 + optional_size
    result = {}
    for i in range(count):
        raw_name, virtual_size, address, raw_size, raw = struct.unpack_from(
            "<8sIIII", data, table + 40 * i)
        name = raw_name.rstrip(b"\0").decode()
        if name.startswith("/"):
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode()
        result[name] = (address, data[raw:raw + min(virtual_size or raw_size, raw_size)])
    return result


def version_resources(data):
    """[(language, bytes)] of the RT_VERSION resources of a PE image."""
    rsrc = sections(data).get(".rsrc")
    if rsrc is None:
        return []
    base, body = rsrc

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", body, offset + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", body, offset + 16 + 8 * i)
            yield ident, target

    found = []
    for kind, kind_target in entries(0):
        if kind != RT_VERSION or not kind_target & 0x80000000:
            continue
        for _, name_target in entries(kind_target & 0x7FFFFFFF):
            for language, leaf in entries(name_target & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", body, leaf)
                found.append((language, body[rva - base:rva - base + size]))
    return found


def check(dll, debug, debug_name, reference):
    failures = []
    shipped = sections(dll)
    debug_sections = [name for name in shipped if name.startswith(".debug")]
    if debug_sections:
        failures.append(f"the DLL still carries {', '.join(debug_sections)}")
    link = shipped.get(".gnu_debuglink")
    if link is None:
        failures.append("the DLL has no .gnu_debuglink section")
    else:
        body = link[1]
        name = body[:body.index(b"\0")].decode()
        crc_offset = (len(name) + 1 + 3) // 4 * 4
        crc = struct.unpack_from("<I", body, crc_offset)[0]
        if name != debug_name:
            failures.append(f".gnu_debuglink names {name!r}, not {debug_name!r}")
        if crc != zlib.crc32(debug):
            failures.append(f".gnu_debuglink CRC {crc:#010x} is not the debug file's "
                            f"{zlib.crc32(debug):#010x}")
    if ".debug_info" not in sections(debug):
        failures.append(f"{debug_name} holds no .debug_info")
    versions = version_resources(dll)
    if not versions or versions != version_resources(reference):
        failures.append("the version record differs from the built DLL's")
    for name in (".text", ".rdata", ".edata", ".rsrc"):
        if shipped.get(name) != sections(reference).get(name):
            failures.append(f"section {name} differs from the built DLL's")
    return failures

"""Checks the dynamic symbols of libtorviq_dll.so against the export table:
every name the header declares is exported (in the version node
TORVIQ_1.0), nothing else is, and names whose table entries share one
function share one address.

    check_exports.py --library libtorviq_dll.so --table src/api/export_table.txt
"""
import argparse
import subprocess
import sys


def read_table(path):
    """(name, function) per export, in ordinal order."""
    entries = []
    with open(path, encoding="utf-8") as table:
        for line in table:
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            name = fields[1]
            entries.append((name, fields[4] if len(fields) > 4 else name))
    return entries


def dynamic_symbols(library):
    """{name: address} of the defined dynamic symbols, and their versions."""
    output = subprocess.run(["nm", "-D", "--defined-only", "--with-symbol-versions", library],
                            check=True, capture_output=True, text=True).stdout
    symbols = {}
    versions = set()
    for line in output.splitlines():
        fields = line.split()
        if len(fields) != 3 or fields[1] == "A":  # the version node itself
            continue
        name, _, version = fields[2].partition("@")
        symbols[name] = fields[0]
        versions.add(version.lstrip("@"))
    return symbols, versions


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--table", required=True)
    arguments = parser.parse_args()

    entries = read_table(arguments.table)
    symbols, versions = dynamic_symbols(arguments.library)
    failures = []
    expected = {name for name, _ in entries}
    for name in sorted(expected - symbols.keys()):
        failures.append(f"{name} is not exported")
    for name in sorted(symbols.keys() - expected):
        failures.append(f"{name} is exported but is not in the export table")
    if versions != {"TORVIQ_1.0"}:
        failures.append(f"symbol versions {sorted(versions)}, expected only TORVIQ_1.0")
    by_function = {}
    for name, function in entries:
        if name in symbols:
            by_function.setdefault(function, set()).add(symbols[name])
    for function, addresses in sorted(by_function.items()):
        if len(addresses) != 1:
            failures.append(f"the names of {function} lead to {len(addresses)} addresses")

    for failure in failures:
        print(f"FAILED: {failure}")
    print(f"{len(symbols)} exports checked against {len(entries)} table entries")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

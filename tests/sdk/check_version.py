"""The version in its three places agrees: the header's TORVIQ_VERSION_*
macros, the CMake project version (its first three numbers) and the newest
entry of CHANGELOG.md.

    check_version.py --header H --changelog C --project-version 1.0.0.1
"""
import argparse
import re
import sys


def header_version(path):
    text = open(path, encoding="utf-8").read()
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        match = re.search(rf"^#define TORVIQ_VERSION_{part} (\d+)$", text, re.M)
        if not match:
            sys.exit(f"{path}: no TORVIQ_VERSION_{part}")
        parts.append(int(match.group(1)))
    return tuple(parts)


def changelog_version(path):
    for line in open(path, encoding="utf-8"):
        match = re.match(r"## (\d+)\.(\d+)\.(\d+)\b", line)
        if match:
            return tuple(int(number) for number in match.groups())
    sys.exit(f"{path}: no entry headed '## MAJOR.MINOR.PATCH'")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--header", required=True)
    parser.add_argument("--changelog", required=True)
    parser.add_argument("--project-version", required=True)
    args = parser.parse_args()
    versions = {
        "header": header_version(args.header),
        "CMake project": tuple(int(n) for n in args.project_version.split(".")[:3]),
        "CHANGELOG.md": changelog_version(args.changelog),
    }
    for place, version in versions.items():
        print(f"{place}: {'.'.join(map(str, version))}")
    if len(set(versions.values())) != 1:
        print("FAILED: the versions differ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Lists a zip that scripts/package made and checks it: one top folder
named after the zip, every file of the SDK in it (the command-line tool
too when the build has it), and the DLL shipped stripped with its debug
file beside it and the version record of the DLL that the build made.

    check_package.py --zip torviq_dll-V-win32.zip --reference-dll DLL [--with-tool 0|1]
"""
import argparse
import os
import sys
import zipfile

import shipped_dll
from sdk_files import expected_files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--reference-dll", required=True)
    parser.add_argument("--with-tool", type=int, default=0)
    args = parser.parse_args()

    top = os.path.basename(args.zip)[:-len(".zip")]
    with zipfile.ZipFile(args.zip) as archive:
        names = [info.filename for info in archive.infolist() if not info.is_dir()]
        for info in archive.infolist():
            print(f"{info.file_size:>9}  {info.filename}")
        failures = [f"{name} lies outside {top}/" for name in names
                    if not name.startswith(top + "/")]
        present = {name[len(top) + 1:] for name in names}
        failures += [f"missing {name}" for name in expected_files(args.with_tool)
                     if name not in present]
        if not failures:
            dll = archive.read(f"{top}/bin/torviq_dll.dll")
            debug = archive.read(f"{top}/bin/torviq_dll.dll.debug")
            reference = open(args.reference_dll, "rb").read()
            failures += shipped_dll.check(dll, debug, "torviq_dll.dll.debug", reference)
    for message in failures:
        print("FAILED:", message)
    print("package:", "all checks passed" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

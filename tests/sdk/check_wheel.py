"""A wheel of the Python binding as pip would judge it: its file name and
WHEEL tag agree, every entry is in RECORD with the right hash and size,
METADATA has the release version, the module is there, and a platform
wheel carries the library identical to the given file, placed beside the
module. With --pip, pip must take the wheel for its platform and refuse it
for another.

    check_wheel.py --wheel W --version 1.0.0 --platform win32 --library torviq_dll.dll
    check_wheel.py --wheel W --version 1.0.0 --platform any
"""
import argparse
import base64
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile

LIBRARY_NAMES = {"linux": "libtorviq_dll.so", "win": "torviq_dll.dll"}


def record_failures(wheel, dist_info):
    failures = []
    lines = wheel.read(f"{dist_info}/RECORD").decode().splitlines()
    recorded = {}
    for line in lines:
        name, digest, size = line.rsplit(",", 2)
        recorded[name] = (digest, size)
    for name in wheel.namelist():
        if name == f"{dist_info}/RECORD":
            continue
        data = wheel.read(name)
        digest = "sha256=" + base64.urlsafe_b64encode(
            hashlib.sha256(data).digest()).rstrip(b"=").decode()
        if recorded.pop(name, None) != (digest, str(len(data))):
            failures.append(f"{name}: not in RECORD with its hash and size")
    recorded.pop(f"{dist_info}/RECORD", None)
    failures += [f"{name}: in RECORD but not in the wheel" for name in recorded]
    return failures


def pip_failures(path, platform, other_platform):
    failures = []
    with tempfile.TemporaryDirectory() as target:
        def install(tag):
            return subprocess.run(
                [sys.executable, "-m", "pip", "install", "--quiet", "--no-index", "--no-deps",
                 "--only-binary=:all:", "--platform", tag, "--target", target, path],
                capture_output=True, text=True)
        taken = install(platform)
        if taken.returncode != 0:
            failures.append(f"pip refused it for {platform}: {taken.stderr.strip()}")
        if install(other_platform).returncode == 0:
            failures.append(f"pip took it for {other_platform} too")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wheel", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--platform", required=True, help="its platform tag, or any")
    parser.add_argument("--library", help="the library file it must carry")
    parser.add_argument("--pip", action="store_true", help="ask pip whether it takes it")
    args = parser.parse_args()

    tag = f"py3-none-{args.platform}"
    failures = []
    if os.path.basename(args.wheel) != f"torviq-{args.version}-{tag}.whl":
        failures.append(f"file name {os.path.basename(args.wheel)}, not for {tag}")
    dist_info = f"torviq-{args.version}.dist-info"
    with zipfile.ZipFile(args.wheel) as wheel:
        names = wheel.namelist()
        print(f"{os.path.basename(args.wheel)}: " + ", ".join(names))
        wheel_file = wheel.read(f"{dist_info}/WHEEL").decode()
        if f"Tag: {tag}\n" not in wheel_file:
            failures.append(f"WHEEL has no 'Tag: {tag}': {wheel_file!r}")
        purelib = "true" if args.platform == "any" else "false"
        if f"Root-Is-Purelib: {purelib}\n" not in wheel_file:
            failures.append(f"WHEEL does not say Root-Is-Purelib: {purelib}")
        metadata = wheel.read(f"{dist_info}/METADATA").decode()
        if f"\nVersion: {args.version}\n" not in metadata:
            failures.append(f"METADATA lacks Version: {args.version}")
        if "torviq.py" not in names and "torviq/__init__.py" not in names:
            failures.append("no torviq module")
        folder = "" if "torviq.py" in names else "torviq/"
        version_file = f"{folder}_version.py"
        if version_file not in names:
            failures.append(f"no {version_file}: the package would have no __version__")
        elif wheel.read(version_file).decode() != f'version = "{args.version}"\n':
            failures.append(f"{version_file} does not give version {args.version}")
        libraries = [name for name in names if "torviq_dll" in name]
        if args.library:
            system = "win" if args.platform.startswith("win") else "linux"
            expected = folder + LIBRARY_NAMES[system]
            with open(args.library, "rb") as file:
                if libraries != [expected]:
                    failures.append(f"libraries {libraries}, not [{expected}]")
                elif wheel.read(expected) != file.read():
                    failures.append(f"{expected} differs from {args.library}")
        elif libraries:
            failures.append(f"a pure wheel with libraries: {libraries}")
        failures += record_failures(wheel, dist_info)
    if args.pip:
        other = "win_amd64" if args.platform != "win_amd64" else "win32"
        failures += pip_failures(args.wheel, args.platform, other)
    for failure in failures:
        print(f"FAILED: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

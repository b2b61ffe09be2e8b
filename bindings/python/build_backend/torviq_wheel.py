"""The binding's build backend (PEP 517 and 660), on the standard library
alone, so that `pip install ./bindings/python` works offline in a fresh
virtual environment of any Python 3.8 or later: nothing to download, no
setuptools or wheel package needed.

pip calls build_wheel, build_sdist or build_editable. Run as a program it
builds a wheel that carries the library, tagged for the library's platform:

    python3 torviq_wheel.py --library build/linux/libtorviq_dll.so.1.0.0 \\
        --platform linux_x86_64 --version 1.0.0 --out dist/

The version is the release version of the CMake project (the first three
numbers of project(torviq_dll VERSION ...) in the source tree's
CMakeLists.txt), or the one an sdist recorded in PKG-INFO, or --version.
"""
import argparse
import base64
import hashlib
import io
import os
import re
import sys
import tarfile
import time
import zipfile

NAME = "torviq"
SUMMARY = "Python binding of torviq_dll: data-acquisition modules on a serial line"
REQUIRES_PYTHON = ">=3.8"
CLASSIFIERS = [
    "Operating System :: Microsoft :: Windows",
    "Operating System :: POSIX :: Linux",
    "Programming Language :: Python :: 3",
]
# The import names the distribution holds: each a module NAME.py or a
# package folder NAME/ in the binding's folder.
IMPORT_NAMES = ["torviq"]
# A package folder's files that go into the wheel.
PACKAGE_FILE = re.compile(r".*\.(py|pyi)$|^py\.typed$")
# The file name under which the module looks for the library in its own
# folder, per wheel platform.
LIBRARY_NAMES = {"linux": "libtorviq_dll.so", "win": "torviq_dll.dll"}
# The module, beside the package's __init__.py, that holds the release
# version in a built package (a source tree reads it from CMakeLists.txt).
VERSION_FILE = "_version.py"

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATOR = "torviq_wheel"
# Wheels are zip files; their entries carry a fixed time so that the same
# sources make the same wheel.
ZIP_TIME = (2020, 1, 1, 0, 0, 0)


class BuildError(Exception):
    pass


def project_version(source=SOURCE):
    """The release version: PKG-INFO of an unpacked sdist, else the CMake
    project two folders up."""
    pkg_info = os.path.join(source, "PKG-INFO")
    if os.path.isfile(pkg_info):
        with open(pkg_info, encoding="utf-8") as file:
            match = re.search(r"^Version: (\S+)$", file.read(), re.M)
        if match:
            return match.group(1)
    cmake = os.path.join(source, "..", "..", "CMakeLists.txt")
    try:
        with open(cmake, encoding="utf-8") as file:
            text = file.read()
    except OSError:
        raise BuildError(f"no version: {os.path.normpath(cmake)} cannot be read; "
                         "build from the source tree, or give --version") from None
    match = re.search(r"^project\(torviq_dll VERSION (\d+)\.(\d+)\.(\d+)", text, re.M)
    if not match:
        raise BuildError(f"{cmake}: no 'project(torviq_dll VERSION A.B.C...)'")
    return ".".join(match.groups())


def metadata(version):
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {NAME}",
        f"Version: {version}",
        f"Summary: {SUMMARY}",
        "License: MIT",
        f"Requires-Python: {REQUIRES_PYTHON}",
    ]
    lines += [f"Classifier: {classifier}" for classifier in CLASSIFIERS]
    lines.append("Description-Content-Type: text/markdown")
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    return "\n".join(lines) + "\n\n" + readme


def version_module(version):
    """The text of the module that gives the package its __version__."""
    return f'version = "{version}"\n'


def python_files(source=SOURCE):
    """(path in the wheel, file on disk) of every import name."""
    files = []
    for name in IMPORT_NAMES:
        module = os.path.join(source, name + ".py")
        package = os.path.join(source, name)
        if os.path.isfile(module):
            files.append((name + ".py", module))
        elif os.path.isdir(package):
            for folder, subfolders, names in os.walk(package):
                subfolders[:] = sorted(sub for sub in subfolders if sub != "__pycache__")
                for file in sorted(names):
                    if PACKAGE_FILE.match(file):
                        path = os.path.join(folder, file)
                        files.append((os.path.relpath(path, source).replace(os.sep, "/"), path))
        else:
            raise BuildError(f"neither {module} nor {package}/ exists")
    return files


def library_folder(source=SOURCE):
    """Where in the wheel the library goes: beside the first module's file,
    which is where the module looks for it."""
    name = IMPORT_NAMES[0]
    return "" if os.path.isfile(os.path.join(source, name + ".py")) else name + "/"


class WheelWriter:
    """A wheel: its entries, then the .dist-info files with the RECORD of
    every entry's hash and size."""

    def __init__(self, path, version):
        self.path = path
        self.dist_info = f"{NAME}-{version}.dist-info"
        self.zip = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
        self.records = []

    def add(self, name, data, executable=False):
        if isinstance(data, str):
            data = data.encode("utf-8")
        entry = zipfile.ZipInfo(name, ZIP_TIME)
        entry.external_attr = (0o755 if executable else 0o644) << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        self.zip.writestr(entry, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self.records.append(f"{name},sha256={digest},{len(data)}")

    def add_file(self, name, path):
        with open(path, "rb") as file:
            self.add(name, file.read())

    def finish(self, version, tag, purelib):
        self.add(f"{self.dist_info}/METADATA", metadata(version))
        self.add(f"{self.dist_info}/WHEEL",
                 f"Wheel-Version: 1.0\nGenerator: {GENERATOR}\n"
                 f"Root-Is-Purelib: {'true' if purelib else 'false'}\nTag: {tag}\n")
        self.add(f"{self.dist_info}/top_level.txt", "\n".join(IMPORT_NAMES) + "\n")
        record = f"{self.dist_info}/RECORD"
        self.records.append(f"{record},,")
        entry = zipfile.ZipInfo(record, ZIP_TIME)
        entry.external_attr = 0o644 << 16
        self.zip.writestr(entry, "\n".join(self.records) + "\n", zipfile.ZIP_DEFLATED)
        self.zip.close()


def write_wheel(out_dir, version, platform=None, library=None, editable=False):
    """Writes the wheel into out_dir and returns its file name. With a
    platform and a library file, the wheel carries the library for that
    platform (e.g. linux_x86_64, win32, win_amd64)."""
    tag = f"py3-none-{platform or 'any'}"
    file_name = f"{NAME}-{version}-{tag}.whl"
    wheel = WheelWriter(os.path.join(out_dir, file_name), version)
    try:
        if editable:
            # The binding's folder on sys.path: its files are used as they are.
            wheel.add(f"{NAME}.pth", SOURCE + "\n")
        else:
            for name, path in python_files():
                wheel.add_file(name, path)
            wheel.add(library_folder() + VERSION_FILE, version_module(version))
        if library:
            system = "win" if platform.startswith("win") else "linux"
            wheel.add_file(library_folder() + LIBRARY_NAMES[system], library)
        wheel.finish(version, tag, purelib=library is None)
    except BaseException:
        wheel.zip.close()
        os.remove(wheel.path)
        raise
    return file_name


# --- PEP 517 and PEP 660 hooks.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return write_wheel(wheel_directory, project_version())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    return write_wheel(wheel_directory, project_version(), editable=True)


def build_sdist(sdist_directory, config_settings=None):
    version = project_version()
    base = f"{NAME}-{version}"
    file_name = base + ".tar.gz"
    files = [(name, path) for name, path in python_files()]
    files += [(name, os.path.join(SOURCE, name)) for name in ("README.md", "pyproject.toml")]
    files.append(("build_backend/torviq_wheel.py", os.path.abspath(__file__)))
    with tarfile.open(os.path.join(sdist_directory, file_name), "w:gz") as archive:
        for name, path in files:
            archive.add(path, arcname=f"{base}/{name}")
        pkg_info = metadata(version).encode("utf-8")
        entry = tarfile.TarInfo(f"{base}/PKG-INFO")
        entry.size = len(pkg_info)
        entry.mtime = int(time.time())
        archive.addfile(entry, io.BytesIO(pkg_info))
    return file_name


def main():
    parser = argparse.ArgumentParser(description="Builds a wheel of the torviq binding "
                                     "that carries the library.")
    parser.add_argument("--library", required=True, help="the library file to carry")
    parser.add_argument("--platform", required=True,
                        help="the wheel's platform tag: linux_x86_64, linux_aarch64, win32, "
                             "win_amd64")
    parser.add_argument("--version", help="default: the CMake project's release version")
    parser.add_argument("--out", required=True, help="the folder the wheel goes into")
    args = parser.parse_args()
    if not re.fullmatch(r"linux_\w+|win32|win_amd64|win_arm64", args.platform):
        parser.error(f"--platform {args.platform}: not a Linux or Windows platform tag")
    try:
        os.makedirs(args.out, exist_ok=True)
        print(os.path.join(args.out, write_wheel(args.out, args.version or project_version(),
                                                 args.platform, args.library)))
    except (BuildError, OSError) as error:
        sys.exit(f"torviq_wheel: {error}")


if __name__ == "__main__":
    main()

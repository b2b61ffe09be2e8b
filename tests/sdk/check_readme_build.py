"""Runs the README's build-and-install commands exactly as written, in a
fresh copy of the source tree (the files git knows, as a clone has them),
then checks that the build type defaulted to Release with -O2 and that the
installed tree is complete.

    check_readme_build.py --source DIR --work DIR --machine x86 [--with-tool 0|1]

The commands are the indented block that follows the README's heading
"## Build and install the SDK"; its last line is the cmake --install whose
--prefix names the tree to check.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys

HEADING = "## Build and install the SDK"


def readme_commands(readme):
    text = open(readme, encoding="utf-8").read()
    section = text.split(HEADING, 1)[1]
    block = re.search(r"\n\n((?:    \S.*\n)+)", section).group(1)
    return [line[4:] for line in block.splitlines()]


def copy_source(source, work):
    files = subprocess.run(["git", "-C", source, "ls-files", "--cached", "--others",
                            "--exclude-standard", "-z"], check=True, capture_output=True,
                           text=True).stdout.split("\0")
    for name in filter(None, files):
        if os.path.isfile(os.path.join(source, name)):
            os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
            shutil.copy2(os.path.join(source, name), os.path.join(work, name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--machine", required=True)
    parser.add_argument("--with-tool", default="0")
    args = parser.parse_args()

    commands = readme_commands(os.path.join(args.source, "README.md"))
    install = shlex.split(commands[-1])
    if install[:2] != ["cmake", "--install"] or "--prefix" not in install:
        print(f"FAILED: the README's block does not end in cmake --install --prefix: {commands}")
        return 1
    build_dir = install[2]
    prefix = install[install.index("--prefix") + 1]

    shutil.rmtree(args.work, ignore_errors=True)
    copy_source(args.source, args.work)
    for command in commands:
        print("$", command, flush=True)
        if subprocess.run(command, shell=True, cwd=args.work).returncode != 0:
            print(f"FAILED: {command}")
            return 1

    failures = []
    cache = open(os.path.join(args.work, build_dir, "CMakeCache.txt"), encoding="utf-8").read()
    if "CMAKE_BUILD_TYPE:STRING=Release\n" not in cache:
        failures.append("the build type did not default to Release")
    flags = open(os.path.join(args.work, build_dir, "CMakeFiles/torviq_dll.dir/flags.make"),
                 encoding="utf-8").read()
    levels = re.findall(r"(?<!\S)-O\w*", re.search(r"^CXX_FLAGS = (.*)$", flags, re.M).group(1))
    if not levels or levels[-1] != "-O2":
        failures.append(f"the library is compiled with {levels or 'no -O'}, not -O2")
    for message in failures:
        print("FAILED:", message)
    tree = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__),
                                                        "check_sdk_tree.py"),
                           "--sdk", os.path.join(args.work, prefix), "--machine", args.machine,
                           "--with-tool", args.with_tool])
    return 1 if failures or tree.returncode != 0 else 0


if __name__ == "__main__":
    sys.exit(main())

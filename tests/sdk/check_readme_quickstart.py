"""Runs the README's Windows C route as written, in a fresh copy of the
source tree: the SDK's build-and-install block, then the quick start saved
as quickstart.c, and the block of "### Try it on Linux, with Wine and the
simulator", which cross-compiles it, starts the simulator in the background
and runs the program with Wine. HOME is a scratch folder, so that the
block's ~/.wine is a prefix of the test's own. Checks the program's output
and exit status; ends the simulator and the prefix's wineserver.

    check_readme_quickstart.py --source DIR --work DIR
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys

from check_readme_build import copy_source, readme_commands

QUICK_START = "## Quick start in C"
TRY_IT = "### Try it on Linux, with Wine and the simulator"
EXPECTED = ["read: ok: a valid reply arrived (1)", "AI0 = 1000"]


def indented_block(text, heading):
    """The first indented block after `heading`, without its indent."""
    section = text.split(heading, 1)[1]
    block = re.search(r"\n\n((?:(?:    .*)?\n)+?)\n(?! )", section).group(1)
    return "".join(line[4:] + "\n" for line in block.rstrip("\n").split("\n"))


def run(command, work, environment):
    print("$", command, flush=True)
    return subprocess.run(command, shell=True, cwd=work, env=environment).returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    readme = open(os.path.join(args.source, "README.md"), encoding="utf-8").read()
    program = indented_block(readme, QUICK_START)
    steps = indented_block(readme, TRY_IT).rstrip("\n").split("\n")

    shutil.rmtree(args.work, ignore_errors=True)
    copy_source(args.source, args.work)
    home = os.path.join(args.work, "home")
    os.makedirs(home)
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith(("WINE", "TORVIQ_"))}
    environment["HOME"] = home
    for command in readme_commands(os.path.join(args.source, "README.md")):
        if not run(command, args.work, environment):
            print(f"FAILED: {command}")
            return 1
    with open(os.path.join(args.work, "quickstart.c"), "w", encoding="utf-8") as file:
        file.write(program)

    # The whole block in one shell, as typed.
    # The simulator makes a session of its own: the shell ends its jobs
    # as it exits, however the block ended.
    script = ("set -e\ntrap 'kill $(jobs -p) 2>/dev/null; wait' EXIT\n"
              + "\n".join(steps) + "\n")
    print("$ " + "\n$ ".join(steps), flush=True)
    # Into a file: the simulator keeps the shell's output open after it.
    log_path = os.path.join(args.work, "try-it.log")
    with open(log_path, "w") as log:
        shell = subprocess.Popen(["bash", "-c", script], cwd=args.work, env=environment,
                                 stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                 start_new_session=True)
        try:
            shell.wait(timeout=300)
        finally:
            try:
                os.killpg(shell.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            shell.wait()
            subprocess.run(["wineserver", "-k"],
                           env={**environment, "WINEPREFIX": os.path.join(home, ".wine")},
                           capture_output=True)
    output = open(log_path, encoding="utf-8", errors="replace").read()
    print(output)
    failures = []
    if shell.returncode != 0:
        failures.append(f"the block ended with status {shell.returncode}")
    lines = output.splitlines()
    for expected in EXPECTED:
        if expected not in lines:
            failures.append(f"no line {expected!r} in the program's output")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

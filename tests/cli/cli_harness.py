"""What the tests of torviq share: the module simulator on a COM port, a run
of torviq, and the simulator's documented module values. Debian's
/usr/bin/python3 with the standard library only.

Every test script takes
    [--wine WINE] --torviq TORVIQ --sim TORVIQ_SIM --port N --work DIR
With --wine, torviq.exe runs under Wine and the simulator publishes COM N
of the prefix in WINEPREFIX; without it, torviq is the native program and
COM N is the simulator's link in DIR, named to the library by TORVIQ_COMn.
The rest of the arguments go to unittest.
"""
import argparse
import os
import pty
import re
import select
import signal
import subprocess
import sys
import time
import unittest

# The simulator's address map (sim/module_addresses.h).
SILENT, CUT_OFF, WRONG_CHECKSUM, WRONG_LENGTH, EXTRA_BYTE = 0xF0, 0xF1, 0xF2, 0xF3, 0xF4
LATE, NOISE, SLOW = 0xF5, 0xF6, 0xF7
LAST_HEALTHY = 0x1F
LATE_MS = 1000  # given to the simulator; longer than any time-out the tests use

settings = None  # the parsed command line


def parse_command_line():
    """Takes this harness's options off sys.argv, leaving unittest's."""
    global settings
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", default="")
    for name in ("--torviq", "--sim", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--port", type=int, required=True)
    settings, rest = parser.parse_known_args()
    for name in ("torviq", "sim", "work"):
        setattr(settings, name, os.path.abspath(getattr(settings, name)))
    os.makedirs(settings.work, exist_ok=True)
    if not settings.wine:
        # The simulator's port and the one after it, which has no device.
        for port in (settings.port, settings.port + 1):
            os.environ[f"TORVIQ_COM{port}"] = port_link(port)
    sys.argv[1:] = rest


def port_link(port):
    """Where COM<port> is found: the prefix's device link under Wine."""
    if settings.wine:
        return os.path.join(os.environ["WINEPREFIX"], "dosdevices", f"com{port}")
    return os.path.join(settings.work, f"com{port}")


def port_path(port):
    """The path the library opens for COM<port>, as its messages name it."""
    return f"\\\\.\\COM{port}" if settings.wine else port_link(port)


# Wine's texts of the system errors the library reports (FormatMessageA).
WINE_ERROR_TEXT = {1: "Invalid function.", 2: "File not found.", 6: "Invalid handle."}


def system_error_text(code):
    """The system's words for error `code`, as the library quotes them."""
    return WINE_ERROR_TEXT[code] if settings.wine else os.strerror(code)


def not_opened(port):
    """torviq's message for COM<port> when nothing is there."""
    return (f"torviq: COM{port}: the port could not be opened: {port_path(port)}: "
            f"no such port (error 2: {system_error_text(2)})")


def torviq_argv(args):
    """The command line that runs torviq with `args`."""
    return ([settings.wine] if settings.wine else []) + [settings.torviq] + [str(a) for a in args]


def main():
    parse_command_line()
    unittest.main()


def on_wine():
    return bool(settings and settings.wine)


def analog_input(address, channel):
    return (1000 * address + 257 * channel) % 65536


def digital_inputs(address):
    low, high = address ^ 0xA5, address
    return [(low >> i) & 1 for i in range(8)] + [(high >> i) & 1 for i in range(8)]


def info_record(address, byte_a=None, byte_b=0x80, byte_c=0xFF):
    return {"wordA": 1000 + address, "wordB": 2000 + address, "wordC": 0xFF00 + address,
            "byteA": address if byte_a is None else byte_a, "byteB": byte_b, "byteC": byte_c}


class Simulator:
    """torviq-sim publishing COM<port> of the prefix, logging every frame."""

    def __init__(self, port=None, options=()):
        self.port = port or settings.port
        self.link = port_link(self.port)
        self.log_path = os.path.join(settings.work, f"sim-com{self.port}.log")
        self.options = list(options)
        self.process = None

    def __enter__(self):
        if os.path.islink(self.link):
            os.remove(self.link)
        self.log = open(self.log_path, "w")
        where = ["--com", str(self.port)] if settings.wine else ["--link", self.link]
        self.process = subprocess.Popen(
            [settings.sim, *where, "--log", "--late-ms", str(LATE_MS)] + self.options, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while not os.path.lexists(self.link):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"torviq-sim did not publish COM{self.port}:\n" + self.text())
            time.sleep(0.05)
        return self

    def __exit__(self, *exception):
        self.process.send_signal(signal.SIGTERM)
        self.status = self.process.wait(timeout=20)
        self.log.close()
        return False

    def text(self):
        with open(self.log_path) as log:
            return log.read()

    def frames_received(self):
        """The log's lines of bytes that came in: frames and dropped bytes."""
        return [line for line in self.text().splitlines() if re.search(r" (rx|drop) ", line)]


class Run:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out.replace("\r\n", "\n"), err.replace("\r\n", "\n")

    def __repr__(self):
        return f"exit {self.status}\nstdout:\n{self.out}\nstderr:\n{self.err}"


def torviq(*args, port=None, cwd=None, timeout=120, environment=None):
    """Runs torviq ARGS without a terminal, with `environment` added to the
    test's. A `{port}` in an argument becomes the simulator's port."""
    port = port or settings.port
    argv = torviq_argv([str(a).replace("{port}", str(port)) for a in args])
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          cwd=cwd or settings.work, timeout=timeout,
                          env={**os.environ, **(environment or {})})
    return Run(done.returncode, done.stdout, done.stderr)


def torviq_on_pty(args, environment):
    """Runs torviq ARGS on a pseudo-terminal of its own, with `environment`
    added to the test's: its exit status and every byte it wrote there."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen(torviq_argv(args), stdin=terminal, stdout=terminal,
                               stderr=terminal, cwd=settings.work,
                               env={**os.environ, **environment})
    os.close(terminal)
    written = b""
    while True:
        ready, _, _ = select.select([controller], [], [], 60)
        try:
            chunk = os.read(controller, 4096) if ready else b""
        except OSError:  # the terminal's other side closed
            chunk = b""
        if not chunk:
            break
        written += chunk
    os.close(controller)
    return process.wait(timeout=60), written


def stderr_without_wine(text):
    """torviq's own messages: Wine may add lines of its own (fixme:, err:)."""
    return [line for line in text.splitlines()
            if line and not re.match(r"^[0-9a-f]{4}:(fixme|err|warn):", line)]

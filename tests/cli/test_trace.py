"""torviq --trace and the messages of a port that does not open or a line
that goes away: the library's trace lines on standard error, and for each
kind of failed opening the path tried and the system's reason, word for
word, as the library reports it through the thread's last error."""
import contextlib
import errno
import fcntl
import os
import re
import subprocess
import unittest

import cli_harness as h
from cli_harness import Simulator, torviq

LINE = ["-p", "{port}", "-t", "200"]
TIME = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"
def port_field(port):
    """The port as a trace line names it."""
    return f"COM{port}" if h.settings.wine else f"COM{port} {h.port_link(port)}"


def fields(line):
    return line.split(" | ")


@contextlib.contextmanager
def port_mapped_to(port, target):
    """COM<port> leads to `target` (a path) for the length of the block."""
    link = h.port_link(port)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(target, link)
    try:
        yield
    finally:
        os.remove(link)


class TraceOption(unittest.TestCase):
    def test_every_event_is_a_line_on_stderr(self):
        with Simulator():
            run = torviq("di", *LINE, "-a", "1", "--trace")
        self.assertEqual(run.status, 0, run)
        self.assertTrue(run.out.startswith("module 0x01 on COM"), run)
        lines = [fields(line) for line in h.stderr_without_wine(run.err)]
        port = port_field(h.settings.port)
        self.assertEqual(len(lines), 3, run)
        for line in lines:
            self.assertRegex(line[0], "^" + TIME + "$")
            self.assertRegex(line[1], r"^thread \d+$")
            self.assertEqual(line[2], port)
        self.assertEqual(lines[0][3:], [f"open {h.port_path(h.settings.port)} at 9600 baud", "opened"])
        self.assertEqual(lines[1][3:7], ["GetDeviceDI 0x01", "stale 0 dropped",
                                         "sent A5 01 06 21 F1 24", "got 5A 01 08 21 A4 01 4D 24"])
        self.assertRegex(lines[1][7], r"^\d+\.\d ms$")
        self.assertEqual(lines[1][8:], ["RESULT_OK"])
        self.assertEqual(lines[2][3:], ["close", "closed"])

    def test_a_failed_call_is_traced_before_the_tools_message(self):
        with Simulator():
            run = torviq("info", *LINE, "-a", hex(h.WRONG_LENGTH), "--trace")
        self.assertEqual(run.status, 5, run)
        err = h.stderr_without_wine(run.err)
        self.assertEqual(fields(err[1])[3], "GetDeviceInfo 0xF3")
        self.assertEqual(fields(err[1])[-1], "RESULT_FAILED: length byte 16 where 15 belongs")
        self.assertEqual(err[-1], f"torviq: module 0xF3 on COM{h.settings.port}: "
                                  "the reply was malformed: wrong head, length or tail")

    def test_without_the_option_nothing_is_traced(self):
        with Simulator():
            run = torviq("di", *LINE, "-a", "1")
        self.assertEqual(run.status, 0, run)
        self.assertEqual(h.stderr_without_wine(run.err), [])


class OpenFailure(unittest.TestCase):
    def expect_message(self, port, lines, *args):
        run = torviq("di", "-p", port, "-a", "1", *args)
        self.assertEqual(run.status, 3, run)
        self.assertEqual(h.stderr_without_wine(run.err), lines)
        self.assertEqual(run.out, "")

    def test_missing_port(self):
        absent = h.settings.port + 1
        self.assertFalse(os.path.lexists(h.port_link(absent)))
        self.expect_message(absent, [h.not_opened(absent)])

    def test_port_in_use(self):
        if h.settings.wine:
            self.skipTest("Wine does not hold a port for exclusive use")
        with Simulator():
            holder = subprocess.Popen(
                h.torviq_argv(["di", "-p", h.settings.port, "-a", "1", "--watch", "100"]),
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                holder.stdout.readline()  # the first reading: the port is open
                # Root passes the terminal's exclusive flag; the holder's lock
                # still refuses it, and the library says "in use" for both.
                code = errno.EBUSY
                self.expect_message(h.settings.port, [
                    f"torviq: COM{h.settings.port}: the port could not be opened: "
                    f"{h.port_path(h.settings.port)}: in use (error {code}: {os.strerror(code)})"])
            finally:
                holder.terminate()
                holder.wait(timeout=20)

    def test_not_a_terminal(self):
        absent = h.settings.port + 1
        plain = os.path.join(h.settings.work, "plain-file")
        with open(plain, "w") as out:
            out.write("not a terminal\n")
        # Windows opens the file, then finds no serial port settings on it.
        reason = ("not a serial port (error 1: " + h.system_error_text(1) if h.settings.wine
                  else f"not a terminal (error 25: {os.strerror(errno.ENOTTY)}")
        with port_mapped_to(absent, plain):
            self.expect_message(absent, [
                f"torviq: COM{absent}: the port could not be opened: {h.port_path(absent)}: "
                f"{reason})"])

    def test_unset_mapping_says_where_the_port_leads(self):
        if h.settings.wine:
            self.skipTest("Windows names its own COM ports")
        port = 200
        self.assertNotIn(f"TORVIQ_COM{port}", os.environ)
        self.assertFalse(os.path.exists("/dev/ttyS199"))
        self.expect_message(port, [
            f"torviq: COM{port}: the port could not be opened: /dev/ttyS199: "
            f"no such port (error 2: {os.strerror(errno.ENOENT)})",
            f"  COM{port} is /dev/ttyS199 because TORVIQ_COM{port} is not set; for another "
            f"device set it, e.g. TORVIQ_COM{port}=/dev/ttyUSB0"])

    def test_rate_refused(self):
        if h.settings.wine:
            self.skipTest("Wine takes any rate")
        with Simulator():
            self.expect_message(h.settings.port, [
                f"torviq: COM{h.settings.port}: the port could not be opened: "
                f"{h.port_path(h.settings.port)}: rate refused "
                f"(error 22: {os.strerror(errno.EINVAL)})"], "-b", "12345")

    def test_an_empty_or_odd_mapping_is_named_as_it_is(self):
        """An empty TORVIQ_COMn is not an unset one, and a path with a
        newline shows it written out, the message on one line with its
        reason."""
        if h.settings.wine:
            self.skipTest("Windows names its own COM ports")
        port = 200
        odd = os.path.join(h.settings.work, "no\nsuch")
        no_such = f"no such port (error 2: {os.strerror(errno.ENOENT)})"
        cases = [
            ("", [f"torviq: COM{port}: the port could not be opened: /dev/ttyS199: {no_such}",
                  f"  COM{port} is /dev/ttyS199 because TORVIQ_COM{port} is empty; for another "
                  f"device set it, e.g. TORVIQ_COM{port}=/dev/ttyUSB0"]),
            (odd, [f"torviq: COM{port}: the port could not be opened: "
                   f"{odd.replace(chr(10), chr(92) + 'n')}: {no_such}"]),
        ]
        for value, lines in cases:
            with self.subTest(value=value):
                os.environ[f"TORVIQ_COM{port}"] = value
                try:
                    self.expect_message(port, lines)
                finally:
                    del os.environ[f"TORVIQ_COM{port}"]

    def test_the_users_own_trace_is_kept(self):
        """A failed opening with --trace shows on stderr once: the tool takes
        its reason from the library, not from a second opening."""
        absent = h.settings.port + 1
        run = torviq("di", "-p", absent, "-a", "1", "--trace")
        self.assertEqual(run.status, 3, run)
        err = h.stderr_without_wine(run.err)
        self.assertEqual(len(err), 2, run)
        self.assertEqual(fields(err[0])[3:], [f"open {h.port_path(absent)} at 9600 baud",
                                              f"not opened: no such port (error 2: {h.system_error_text(2)})"])
        self.assertTrue(err[1].startswith(f"torviq: COM{absent}: the port could not be opened: "))


class LineGone(unittest.TestCase):
    def test_a_watch_whose_line_goes_away_names_the_line(self):
        """The simulator ends under a watch: the call fails because the
        line went away, not because the module fell silent."""
        simulator = Simulator().__enter__()
        try:
            watch = subprocess.Popen(
                h.torviq_argv(["di", "-p", h.settings.port, "-a", "1", "-t", "200",
                               "--watch", "50"]),
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                text=True)
            watch.stdout.readline()  # the first reading: the line works
        finally:
            simulator.__exit__(None, None, None)
        out, err = watch.communicate(timeout=60)
        self.assertEqual(watch.returncode, 4, err)
        self.assertEqual(h.stderr_without_wine(err)[-1:], [
            f"torviq: COM{h.settings.port}: the line went away "
            f"({h.port_path(h.settings.port)} failed or is gone); calls wait out their time-out "
            "and the port is opened again when it is back"])


if __name__ == "__main__":
    h.main()

"""torviq in a real terminal: a tmux session runs torviq (under Wine for
torviq.exe), the test reads the screen with capture-pane and types with
send-keys. The watch screen is redrawn in place, fits a narrow terminal and
follows a resize, and ends cleanly on Ctrl-C (screen intact, cursor visible
again, the CSV log whole, exit 130); a terminal without cursor movement
(TERM=dumb) gets lines and no escape sequence; a scan shows its progress
and ends on Ctrl-C with exit 130; set-info asks before it writes, and
Ctrl-C at its question or during a long call ends with 130 and nothing
more, a second Ctrl-C at once; a watch stopped by Ctrl-Z, SIGTERM, SIGHUP
or timeout gives the cursor back, and after fg draws afresh below what the
shell wrote."""
import csv
import itertools
import os
import re
import shlex
import signal
import subprocess
import time
import unittest

import cli_harness as h
from cli_harness import Simulator, torviq

WIDTH, HEIGHT = 100, 30
EXITED = re.compile(r"torviq exited with (\d+)")
sockets = itertools.count()


class Terminal:
    """One tmux server of its own with one session running `argv`."""

    def __init__(self, argv, width=WIDTH, height=HEIGHT, term=None, run="{torviq}",
                 interactive=False):
        """`run` is the shell's command line around torviq's. `interactive`
        types it into an interactive bash, which has job control; the test
        then types `echo "torviq exited with $?"` itself (ask_exit_status)."""
        self.socket = f"torviq-cli-{os.getpid()}-{next(sockets)}"
        # One shell command line: tmux runs it with the shell, as a user's
        # command would be run.
        environment = {name: value for name, value in os.environ.items()
                       if name == "WINEPREFIX" or name.startswith("TORVIQ_COM")}
        if term:
            environment["TERM"] = term
        exports = " ".join(f"{name}={shlex.quote(value)}" for name, value in environment.items())
        line = ((f"export {exports}; " if exports else "")
                + run.format(torviq=shlex.join(h.torviq_argv(argv))))
        if interactive:
            self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-s", "cli",
                      "-c", h.settings.work, "bash --norc --noprofile -i")
            self.send(line, "Enter")
        else:
            command = (f"cd {shlex.quote(h.settings.work)} || exit; {line}; "
                       "echo \"torviq exited with $?\"; sleep 600")
            self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-s", "cli",
                      command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              check=True).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "cli")

    def wait_for(self, pattern, seconds=60):
        deadline = time.monotonic() + seconds
        while True:
            screen = self.screen()
            match = re.search(pattern, screen, re.MULTILINE)
            if match:
                return match, screen
            if time.monotonic() > deadline:
                raise AssertionError(f"no {pattern!r} on the screen:\n{screen}")
            time.sleep(0.1)

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "cli", "-x", str(width), "-y", str(height))

    def send(self, *keys):
        self.tmux("send-keys", "-t", "cli", *keys)

    def cursor_visible(self):
        return self.tmux("display-message", "-p", "-t", "cli", "#{cursor_flag}").strip() == "1"

    def ask_exit_status(self):
        self.send('echo "torviq exited with $?"', "Enter")
        return self.exit_status()

    def exit_status(self):
        match, screen = self.wait_for(EXITED.pattern)
        return int(match.group(1)), screen


class InTerminal(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator().__enter__()
        self.addCleanup(self.sim.__exit__)

    def terminal(self, *argv, **options):
        terminal = Terminal([str(a).replace("{port}", str(h.settings.port)) for a in argv],
                            **options)
        self.addCleanup(terminal.close)
        return terminal

    def check_watch_screen(self, screen, address, channels):
        heading = f"module 0x{address:02X} on COM{h.settings.port}: analog inputs"
        self.assertEqual(screen.count(heading), 1, f"the screen is drawn once:\n{screen}")
        for channel in channels:
            value = h.analog_input(address, channel)
            row = re.search(rf"^ +{channel} +(\d+)  ([#.]{{32}}) +(\d+) +(\d+) *$", screen,
                            re.MULTILINE)
            self.assertTrue(row, f"no row for channel {channel}:\n{screen}")
            self.assertEqual([int(row.group(i)) for i in (1, 3, 4)], [value] * 3)
            self.assertEqual(row.group(2).count("#"), round(value * 32 / 65535))

    def test_ai_watch_redraws_in_place_until_ctrl_c(self):
        csv_path = os.path.join(h.settings.work, "watch.csv")
        if os.path.exists(csv_path):
            os.remove(csv_path)
        terminal = self.terminal("ai", "0-7", "-p", "{port}", "-a", "9", "--watch", "200",
                                 "--csv", "watch.csv")
        drawn = r"(.|\n)*^ +7 +\d+  [#.]+ +\d+ +\d+"  # through the last row
        first, screen = terminal.wait_for(r"reading (\d+) at " + drawn)
        self.check_watch_screen(screen, 9, range(8))
        self.assertFalse(terminal.cursor_visible(), "the cursor is hidden while watching")
        later, screen = terminal.wait_for(rf"reading ({int(first.group(1)) + 2}) at " + drawn)
        self.check_watch_screen(screen, 9, range(8))

        terminal.send("C-c")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 130, screen)
        readings = int(re.search(r"torviq: stopped by Ctrl-C after (\d+) readings", screen)[1])
        self.check_watch_screen(screen, 9, range(8))
        # The log holds every reading, each row whole.
        with open(csv_path, newline="") as file:
            rows = list(csv.reader(file))
        self.assertEqual(len(rows), 1 + readings)
        self.assertTrue(all(row[1:] == [str(h.analog_input(9, c)) for c in range(8)]
                            for row in rows[1:]), rows)
        self.assertNotIn("^C", screen)
        self.assertTrue(terminal.cursor_visible(), "the cursor is visible again")
        # The port was released: the line serves the next program.
        self.assertEqual(torviq("info", "-p", "{port}", "-a", "9").status, 0)

    def check_fits(self, screen, width, address):
        """The watch block drawn once, at the top, no line wider than the
        terminal but one column."""
        lines = screen.rstrip("\n").split("\n")
        self.assertTrue(lines[0].startswith(f"module 0x{address:02X} on"), screen)
        self.assertEqual(sum(line.startswith("module ") for line in lines), 1, screen)
        self.assertEqual(sum(line.startswith("reading ") for line in lines), 1, screen)
        self.assertTrue(all(len(line.rstrip()) < width for line in lines), screen)

    def test_watch_fits_a_narrow_terminal_and_follows_a_resize(self):
        terminal = self.terminal("ai", "0-7", "-p", "{port}", "-a", "9", "--watch", "100",
                                 width=20, height=8)
        first, _ = terminal.wait_for(r"^reading (\d+)")
        # Several readings later the block is still where it began.
        _, screen = terminal.wait_for(rf"^reading {int(first.group(1)) + 3}")
        self.check_fits(screen, 20, 9)
        # 11 lines on 8 rows: 6 of them and a seventh that counts the rest.
        self.assertIn("\n(5 more lines below", screen)
        self.assertNotIn("     5  10285", screen)
        terminal.resize(60, 30)
        if h.on_wine():
            # Wine's console keeps the size it started with: the block
            # stays as it was, and whole.
            reading, _ = terminal.wait_for(r"^reading (\d+)")
            _, screen = terminal.wait_for(rf"^reading {int(reading.group(1)) + 3}")
            self.check_fits(screen, 20, 9)
        else:
            terminal.wait_for(r"^ +7 +10799  #")
            _, screen = terminal.wait_for(r"^reading \d+")
            self.check_fits(screen, 60, 9)
        terminal.send("C-c")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 130, screen)

    def test_dumb_terminal_gets_lines_without_escape_sequences(self):
        if h.on_wine():
            self.skipTest("Wine's console draws the terminal by its own means")
        terminal = self.terminal("ai", "0-1", "-p", "{port}", "-a", "9", "--watch", "50",
                                 "--count", "3", term="dumb")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 0, screen)
        self.assertEqual(len(re.findall(r"Z  ch0 9000  ch1 9257$", screen, re.MULTILINE)), 3,
                         screen)
        # The bytes themselves, on a pseudo-terminal of the test's own.
        for argv in (["ai", "0-1", "-p", h.settings.port, "-a", "9", "--watch", "50",
                      "--count", "3"],
                     ["scan", "-p", h.settings.port, "--from", "1", "--to", "40", "-t", "20"]):
            written = self.run_on_pty(argv, {"TERM": "dumb"})
            self.assertNotIn(b"\x1b", written, written)
            self.assertIn(b"\n", written)

    def run_on_pty(self, argv, environment):
        status, written = h.torviq_on_pty(argv, environment)
        self.assertEqual(status, 0, written)
        return written

    def test_watch_count_ends_by_itself(self):
        terminal = self.terminal("ai", "3-4", "-p", "{port}", "-a", "2", "--watch", "50",
                                 "--count", "3")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 0, screen)
        self.assertIn("reading 3 of 3 at ", screen)
        self.check_watch_screen(screen, 2, [3, 4])

    def test_scan_shows_progress_and_stops_on_ctrl_c(self):
        terminal = self.terminal("scan", "-p", "{port}")
        terminal.wait_for(r"0x1F  wordA  1031")
        terminal.wait_for(r"\[#+\.+\] \d+/255  0x[0-9A-F]{2}")
        terminal.send("C-c")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 130, screen)
        self.assertRegex(screen, r"interrupted by Ctrl-C: 31 of \d+ addresses answered "
                                 r"\(31 modules, 0 bad replies\)")
        self.assertNotIn("[#", screen, "the progress line is cleared")

    def test_set_info_asks_before_writing(self):
        command = ["set-info", "-p", "{port}", "-a", "6", "--byte-a", "66"]
        terminal = self.terminal(*command)
        terminal.wait_for(r"write byteA 66, byteB 128, byteC 255 to module 0x06 on COM\d+\? "
                          r"\[y/N\]")
        terminal.send("n", "Enter")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 6, screen)
        self.assertIn("not confirmed; nothing was written to module 0x06", screen)
        self.assertEqual(len([f for f in self.sim.frames_received() if " rx " in f]), 1,
                         "only the record was read")

        terminal = self.terminal(*command)
        terminal.wait_for(r"\[y/N\]")
        terminal.send("C-c")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 130, screen)
        self.assertNotIn("not confirmed", screen)
        self.assertEqual(len([f for f in self.sim.frames_received() if " rx " in f]), 2,
                         "only the record was read, once by each run")

        terminal = self.terminal(*command)
        terminal.wait_for(r"\[y/N\]")
        terminal.send("y", "Enter")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 0, screen)
        self.assertRegex(screen, r"after:(.|\n)*byteA     66  0x42")

    # (the shell's command line around torviq's, extra arguments, whether
    # standard output holds the text record)
    ASKED_AFTER_THE_RECORD = [
        ("{torviq} > set-info.out", [], True),
        # torviq's status through the pipe: sh has no pipefail.
        ("{{ {torviq}; echo \"torviq exited with $?\" >&2; }} | cat > set-info.out", [], True),
        ("{torviq}", ["--json"], False),
    ]

    def test_set_info_asks_after_showing_the_record_wherever_output_goes(self):
        out = os.path.join(h.settings.work, "set-info.out")
        for run, extra, text_out in self.ASKED_AFTER_THE_RECORD:
            with self.subTest(run=run, extra=extra):
                if os.path.exists(out):
                    os.remove(out)
                terminal = self.terminal("set-info", "-p", "{port}", "-a", "7", "--byte-a", "77",
                                         *extra, run=run)
                try:
                    _, screen = terminal.wait_for(r"\[y/N\]")
                    self.assertRegex(screen, r"module 0x07 on COM\d+, before:\n"
                                             r"(.+\n)*  byteA +7 .*\n(.+\n)*"
                                             r"write byteA 77, byteB 128, byteC 255 to module "
                                             r"0x07 on COM\d+\? \[y/N\]")
                    terminal.send("n", "Enter")
                    status, screen = terminal.exit_status()
                    self.assertEqual(status, 6, screen)
                    self.assertEqual(screen.count(", before:"), 1, screen)
                finally:
                    terminal.close()
                written = open(out).read() if os.path.exists(out) else ""
                self.assertEqual("before:" in written, text_out, written)

    def wait_for_request(self, requests):
        deadline = time.monotonic() + 60
        while len([f for f in self.sim.frames_received() if " rx " in f]) < requests:
            self.assertLess(time.monotonic(), deadline, "the request never came")
            time.sleep(0.05)

    def test_ctrl_c_during_a_call_ends_after_it_with_nothing_shown(self):
        # The late module answers after LATE_MS, within the 5 s time-out.
        terminal = self.terminal("info", "-p", "{port}", "-a", h.LATE, "-t", "5000")
        self.wait_for_request(1)
        terminal.send("C-c")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 130, screen)
        self.assertNotIn("wordA", screen, "nothing is shown after Ctrl-C")

    def test_second_ctrl_c_ends_at_once(self):
        started = time.monotonic()
        terminal = self.terminal("info", "-p", "{port}", "-a", h.SILENT, "-t", "60000")
        self.wait_for_request(1)
        terminal.send("C-c")
        time.sleep(0.3)
        terminal.send("C-c")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 130, screen)
        self.assertLess(time.monotonic() - started, 50, "it did not wait out the 60 s call")
        self.assertTrue(terminal.cursor_visible())
        # The port was released with the process.
        self.assertEqual(torviq("info", "-p", "{port}", "-a", "9").status, 0)


    # (the shell's command line around torviq's, what ends it, its status)
    LEAVING = [
        ("{torviq} & echo $! > torviq.pid; wait $!", "TERM", 128 + 15),
        ("{torviq} & echo $! > torviq.pid; wait $!", "HUP", 128 + 1),
        ("timeout 3 {torviq}", None, 124),  # timeout sends SIGTERM
    ]

    def test_a_watch_ended_by_a_signal_gives_the_cursor_back(self):
        if h.on_wine():
            self.skipTest("the signals reach Wine, not the program")
        for run, signal_name, expected in self.LEAVING:
            with self.subTest(run=run, signal=signal_name):
                terminal = self.terminal("ai", "0-3", "-p", "{port}", "-a", "9", "--watch", "100",
                                         run=run)
                try:
                    terminal.wait_for(r"^reading \d+ at ")
                    self.assertFalse(terminal.cursor_visible())
                    if signal_name:
                        with open(os.path.join(h.settings.work, "torviq.pid")) as file:
                            os.kill(int(file.read()), getattr(signal, "SIG" + signal_name))
                    status, screen = terminal.exit_status()
                    self.assertEqual(status, expected, screen)
                    self.assertTrue(terminal.cursor_visible(), f"the cursor is hidden:\n{screen}")
                    self.check_watch_screen(screen, 9, range(4))
                finally:
                    terminal.close()  # its torviq with it, should it still run

    def test_ctrl_z_gives_the_cursor_back_and_fg_draws_below_the_shell(self):
        if h.on_wine():
            self.skipTest("Wine's console has no job control")
        terminal = self.terminal("ai", "0-3", "-p", "{port}", "-a", "9", "--watch", "100",
                                 interactive=True, height=45)
        terminal.wait_for(r"^reading \d+ at ")
        terminal.send("C-z")
        _, stopped = terminal.wait_for(r"Stopped")
        self.assertTrue(terminal.cursor_visible(), f"the cursor is hidden:\n{stopped}")
        self.check_watch_screen(stopped, 9, range(4))

        terminal.send("fg", "Enter")
        resumed = r"Stopped(.|\n)*fg\n(.|\n)*^reading (\d+) at (.|\n)*^ +3 +\d+  [#.]+ +\d+ +\d+"
        _, screen = terminal.wait_for(resumed)
        self.assertFalse(terminal.cursor_visible(), "the cursor is hidden again")
        # What was on the screen when it stopped stays, the shell's line
        # too; the block is drawn once more below it.
        kept = stopped.rstrip("\n").rsplit("\n", 1)[0]  # without the prompt
        self.assertTrue(screen.startswith(kept), f"before:\n{stopped}\nafter:\n{screen}")
        after = screen[len(kept):]
        self.check_watch_screen(after, 9, range(4))

        terminal.send("C-c")
        status, screen = terminal.ask_exit_status()
        self.assertEqual(status, 130, screen)
        self.assertTrue(terminal.cursor_visible())


if __name__ == "__main__":
    h.main()

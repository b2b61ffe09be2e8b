"""torviq at the edges of what surrounds it: a standard output that refuses
what is written (/dev/full; a pipe whose reader went away while SIGPIPE is
ignored, as services run), a watch whose process was stalled (SIGSTOP and
SIGCONT), and arguments as typed (a CSV file name outside ASCII, digits
that are not ASCII)."""
import csv
import datetime
import os
import signal
import subprocess
import time
import unittest

import cli_harness as h
from cli_harness import Simulator, torviq

FULL_DISK = "torviq: standard output: No space left on device"


def parse_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ")


class Edges(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator().__enter__()
        self.addCleanup(self.sim.__exit__)

    def start(self, *args, **options):
        argv = h.torviq_argv([str(a).replace("{port}", str(h.settings.port)) for a in args])
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, cwd=h.settings.work,
                                stderr=subprocess.PIPE, text=True, **options)

    def test_a_full_disk_ends_with_its_own_status_and_one_line(self):
        for args in (["info", "-p", "{port}", "-a", "1"],
                     ["ai", "0-3", "-p", "{port}", "-a", "1", "--json"],
                     ["di", "-p", "{port}", "-a", "1", "--watch", "20", "--count", "3"],
                     ["ports"],
                     ["--help"]):
            with self.subTest(args=args), open("/dev/full", "w") as full:
                process = self.start(*args, stdout=full)
                _, err = process.communicate(timeout=120)
                self.assertEqual(process.returncode, 8, err)
                lines = h.stderr_without_wine(err)
                if h.on_wine():  # Wine's C library does not always give the reason
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith("torviq: standard output: "), lines)
                else:
                    self.assertEqual(lines, [FULL_DISK])

    def test_a_closed_pipe_ends_a_watch(self):
        # Python ignores SIGPIPE; without restore_signals torviq inherits it.
        cases = [("100", 60)]
        if not h.on_wine():
            # Natively it notices while waiting, long before the next reading.
            cases.append(("600000", 300))
        for interval, limit in cases:
            with self.subTest(interval=interval):
                process = self.start("ai", "0-1", "-p", "{port}", "-a", "1", "--watch", interval,
                                     stdout=subprocess.PIPE, restore_signals=False)
                self.assertIn("ch0 1000", process.stdout.readline())
                process.stdout.close()
                process.wait(timeout=limit)
                self.assertEqual(process.returncode, 8)
                err = h.stderr_without_wine(process.stderr.read())
                self.assertEqual(len(err), 1, err)
                self.assertTrue(err[0].startswith("torviq: standard output: "), err)
                process.stderr.close()
                # The port was released: the line serves the next program.
                self.assertEqual(torviq("info", "-p", "{port}", "-a", "1").status, 0)

    def test_a_stalled_watch_skips_the_readings_it_missed(self):
        interval_ms, count = 100, 12
        path = os.path.join(h.settings.work, "stalled.csv")
        if os.path.exists(path):
            os.remove(path)
        # A group of its own: under Wine the program may run in a process
        # that the one started here starts; the whole group is stalled.
        process = self.start("ai", "0", "-p", "{port}", "-a", "1", "--watch", interval_ms,
                             "--count", count, "--csv", "stalled.csv",
                             stdout=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 60
        while not os.path.exists(path) or open(path).read().count("\n") < 4:
            self.assertLess(time.monotonic(), deadline, "no readings came")
            time.sleep(0.02)
        os.killpg(process.pid, signal.SIGSTOP)
        time.sleep(10 * interval_ms / 1000)
        os.killpg(process.pid, signal.SIGCONT)
        _, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0, err)
        with open(path, newline="") as file:
            rows = list(csv.reader(file))[1:]
        self.assertEqual(len(rows), count)
        began = [parse_time(row[0]) for row in rows]
        gaps = [(b - a).total_seconds() * 1000 for a, b in zip(began, began[1:])]
        # Each reading begins at least one interval after the one before
        # (a millisecond of rounding in the timestamps): none made up.
        self.assertGreaterEqual(min(gaps), interval_ms - 1, gaps)
        self.assertGreaterEqual(max(gaps), 5 * interval_ms, f"the stall shows: {gaps}")

    def test_a_csv_name_outside_ascii_is_taken_as_typed(self):
        work = h.settings.work
        decoy = os.path.join(work, "Omega.csv")
        with open(decoy, "w") as file:
            file.write("kept\n")
        name = "Ωmega-日志.csv"
        result = torviq("ai", "0-1", "-p", "{port}", "-a", "1", "--csv", name,
                        environment={"LC_ALL": "C.UTF-8"})
        self.assertEqual(result.status, 0, result)
        with open(os.path.join(work, name)) as file:
            self.assertEqual(file.readline(), "time,ch0,ch1\n")
        with open(decoy) as file:
            self.assertEqual(file.read(), "kept\n", "another file was written")

    def test_digits_outside_ascii_are_refused_before_any_io(self):
        for args in (["info", "-p", "２", "-a", "1"],           # full-width 2
                     ["info", "-p", "{port}", "-a", "١"],       # Arabic-Indic 1
                     ["ai", "０-3", "-p", "{port}", "-a", "1"],
                     ["ai", "0-3", "-p", "{port}", "-a", "1", "--watch", "５0"],
                     ["info", "-p", "{port}", "-a", "1", "-b", "９600"]):
            with self.subTest(args=args):
                result = torviq(*args, environment={"LC_ALL": "C.UTF-8"})
                self.assertEqual(result.status, 2, result)
        self.assertEqual(self.sim.frames_received(), [], "nothing was sent")


if __name__ == "__main__":
    h.main()

"""torviq's commands under Wine against torviq-sim: output and exit status on
healthy modules, on the faulty ones and on a port that does not open; --json
parsed, --csv rows and columns, --watch --count, set-info's refusal without
a terminal."""
import csv
import datetime
import json
import os
import re
import subprocess
import unittest

import cli_harness as h
from cli_harness import Simulator, torviq

LINE = ["-p", "{port}"]
TIMEOUT_MS = 300


def parse_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ")


class HealthyModules(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator().__enter__()
        self.addCleanup(self.sim.__exit__)

    def json_of(self, *args):
        run = torviq(*args, *LINE, "--json")
        self.assertEqual(run.status, 0, run)
        return json.loads(run.out)

    def test_info_as_text_and_json(self):
        run = torviq("info", *LINE, "-a", "5")
        self.assertEqual(run.status, 0, run)
        lines = run.out.splitlines()
        self.assertEqual(lines[0], f"module 0x05 on COM{h.settings.port}")
        self.assertIn("wordC  65285  0xFF05", run.out)
        self.assertIn("byteB    128  0x80", run.out)
        self.assertEqual(self.json_of("info", "-a", "0x05"),
                         {"port": h.settings.port, "address": 5, "info": h.info_record(5)})

    def test_analog_inputs(self):
        run = torviq("ai", "2-5", *LINE, "-a", "3")
        self.assertEqual(run.status, 0, run)
        rows = run.out.splitlines()
        self.assertTrue(rows[0].startswith(f"module 0x03 on COM{h.settings.port}: analog inputs 2-5 at "))
        self.assertEqual([int(row.split()[2]) for row in rows[1:]],
                         [h.analog_input(3, c) for c in range(2, 6)])
        reading = self.json_of("ai", "0-123", "-a", "1")
        self.assertEqual(reading["values"], [h.analog_input(1, c) for c in range(124)])
        self.assertEqual((reading["first"], reading["last"]), (0, 123))
        parse_time(reading["time"])
        self.assertEqual(self.json_of("ai", "7", "-a", "2")["values"], [h.analog_input(2, 7)])

    def test_analog_output_written_and_read_back(self):
        self.assertEqual(self.json_of("ao", "2", "-a", "1")["read_back"], 0)
        run = torviq("ao", "2", "800", *LINE, "-a", "1")
        self.assertEqual(run.status, 0, run)
        self.assertIn("analog output 2: wrote 800 (0x0320), reads back 800 (0x0320)", run.out)
        self.assertEqual(self.json_of("ao", "2", "65535", "-a", "1"),
                         {"port": h.settings.port, "address": 1, "channel": 2,
                          "written": 65535, "read_back": 65535})
        self.assertEqual(self.json_of("ao", "2", "-a", "1")["read_back"], 65535)

    def test_digital_outputs_in_every_form(self):
        self.assertEqual(self.json_of("do", "-a", "2")["outputs"]["word"], "0x0000")
        # (states given, expected outputs as bits with line 0 first)
        steps = [
            (["1000000000000001"], "1000000000000001"),
            (["0x0089"], "1001000100000000"),
            (["set", "4,8-9"], "1001100111000000"),
            (["clear", "0,15,9"], "0001100110000000"),
        ]
        for states, bits in steps:
            with self.subTest(states=states):
                result = self.json_of("do", *states, "-a", "2")
                self.assertEqual(result["after"]["bits"], bits)
                self.assertEqual(result["written"]["bits"], bits)
                self.assertEqual(result["after"]["lines"], [int(b) for b in bits])
        run = torviq("do", *LINE, "-a", "2")
        self.assertEqual(run.status, 0, run)
        self.assertIn("lines 0-7    0 0 0 1 1 0 0 1", run.out)
        self.assertIn("bits 0001100110000000 (line 0 first), word 0x0198", run.out)
        run = torviq("do", "set", "0", *LINE, "-a", "2")
        self.assertIn("before   0001100110000000  0x0198", run.out)
        self.assertIn("after    1001100110000000  0x0199", run.out)

    def test_digital_inputs(self):
        run = torviq("di", *LINE, "-a", "1")
        self.assertEqual(run.status, 0, run)
        self.assertIn("lines 0-7    0 0 1 0 0 1 0 1", run.out)
        self.assertIn("lines 8-15   1 0 0 0 0 0 0 0", run.out)
        self.assertEqual(self.json_of("di", "-a", "0x1F")["inputs"]["lines"], h.digital_inputs(0x1F))

    def test_set_info_shows_before_and_after(self):
        result = self.json_of("set-info", "-a", "4", "--byte-a", "0x44", "--byte-c", "7", "--yes")
        self.assertEqual(result["before"], h.info_record(4))
        self.assertEqual(result["written"], {"byteA": 0x44, "byteB": 0x80, "byteC": 7})
        self.assertEqual(result["after"], h.info_record(4, byte_a=0x44, byte_c=7))
        run = torviq("set-info", *LINE, "-a", "4", "--byte-b", "1", "--yes")
        self.assertEqual(run.status, 0, run)
        before, after = run.out.split("after:")
        self.assertIn("byteB    128", before)
        self.assertIn("byteB      1", after)
        self.assertEqual(self.json_of("info", "-a", "4")["info"], h.info_record(4, 0x44, 1, 7))

    def test_set_info_without_yes_and_without_terminal_refuses(self):
        run = torviq("set-info", *LINE, "-a", "4", "--byte-a", "9")
        self.assertEqual(run.status, 6, run)
        self.assertEqual(h.stderr_without_wine(run.err),
                         [f"torviq: set-info changes the settings of module 0x04 on "
                          f"COM{h.settings.port}: confirm on a terminal or give --yes"])
        self.assertEqual(run.out, "")
        self.assertEqual(self.sim.frames_received(), [], "nothing may be sent")
        self.assertEqual(self.json_of("info", "-a", "4")["info"], h.info_record(4))

    def test_watch_count_ends_after_its_readings(self):
        run = torviq("ai", "0-2", *LINE, "-a", "1", "--watch", "50", "--count", "3")
        self.assertEqual(run.status, 0, run)
        lines = run.out.splitlines()
        self.assertEqual(len(lines), 3, run)
        for line in lines:
            time_text, *values = line.split("  ")
            parse_time(time_text)
            self.assertEqual(values, [f"ch{c} {h.analog_input(1, c)}" for c in range(3)])
        run = torviq("di", *LINE, "-a", "2", "--watch", "0", "--count", "3", "--json")
        self.assertEqual(run.status, 0, run)
        readings = [json.loads(line) for line in run.out.splitlines()]
        self.assertEqual([r["reading"] for r in readings], [1, 2, 3])
        self.assertTrue(all(r["inputs"]["lines"] == h.digital_inputs(2) for r in readings))
        times = [parse_time(r["time"]) for r in readings]
        self.assertEqual(times, sorted(times))

    def test_csv_log_rows_and_columns(self):
        path = os.path.join(h.settings.work, "readings.csv")
        if os.path.exists(path):
            os.remove(path)
        run = torviq("ai", "4-6", *LINE, "-a", "2", "--watch", "20", "--count", "5",
                     "--csv", "readings.csv")
        self.assertEqual(run.status, 0, run)
        with open(path, newline="") as file:
            rows = list(csv.reader(file))
        self.assertEqual(rows[0], ["time", "ch4", "ch5", "ch6"])
        self.assertEqual(len(rows), 6)
        times = []
        for row in rows[1:]:
            self.assertEqual(len(row), 4)
            times.append(parse_time(row[0]))
            self.assertEqual([int(v) for v in row[1:]], [h.analog_input(2, c) for c in (4, 5, 6)])
        self.assertEqual(times, sorted(times))

    def test_help_lists_every_exit_status_once(self):
        # The statuses as the tool defines them, read from its source.
        header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                              "cli", "exit_status.h")
        with open(header, encoding="utf-8") as source:
            enum = re.search(r"enum ExitStatus : int \{(.*?)\};", source.read(), re.S).group(1)
        statuses = sorted(int(v) for v in re.findall(r"^\s*k\w+ = (\d+),", enum, re.M))
        self.assertGreaterEqual(len(statuses), 10)
        run = torviq("--help")
        self.assertEqual(run.status, 0, run)
        footer = " ".join(run.out[run.out.index("Exit status:"):].split())
        listed = sorted(int(v) for v in re.findall(r"(?:: |, )(\d+) ", footer))
        self.assertEqual(listed, statuses, footer)

    def test_help_lists_examples(self):
        run = torviq("ai", "--help")
        self.assertEqual(run.status, 0, run)
        self.assertIn("Examples:", run.out)
        self.assertIn("torviq ai 0-7 -p 3 -a 1 --watch 250", run.out)
        run = torviq("--help")
        self.assertEqual(run.status, 0, run)
        for command in ("ports", "scan", "info", "set-info", "ai", "ao", "do", "di", "plot"):
            self.assertIn(command, run.out)
        # Only the commands that watch speak of --watch.
        for command, watches in (("ai", True), ("di", True), ("scan", False), ("info", False),
                                 ("do", False), ("ports", False), ("plot", False)):
            with self.subTest(command=command):
                self.assertEqual("--watch" in torviq(command, "--help").out, watches)


class PortList(unittest.TestCase):
    VALUE = r"\Device\TorviqCliTest"

    def reg(self, *args):
        subprocess.run([h.settings.wine, "reg", *args], stdin=subprocess.DEVNULL,
                       capture_output=True, check=True)

    def listed_port(self):
        """A port the system lists: a registry value under Wine, the
        simulator's mapped port on Linux."""
        if not h.settings.wine:
            self.enterContext(Simulator())
            return h.settings.port
        key = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"
        self.reg("add", key, "/v", self.VALUE, "/t", "REG_SZ", "/d", "COM97", "/f")
        self.addCleanup(self.reg, "delete", key, "/v", self.VALUE, "/f")
        return 97

    def test_lists_a_port_of_the_system(self):
        port = self.listed_port()
        run = torviq("ports", "--json")
        self.assertEqual(run.status, 0, run)
        self.assertIn(port, json.loads(run.out)["ports"])
        run = torviq("ports")
        # A number that TORVIQ_COMn maps shows where it leads after it.
        self.assertIn(f"COM{port}", [line.split(" ", 1)[0] for line in run.out.splitlines()])


# Each fault module with the exit status and the message it must give, at a
# reply time-out of TIMEOUT_MS.
FAULTS = [
    (h.SILENT, 4, f"no reply within {TIMEOUT_MS} ms"),
    (h.LATE, 4, f"no reply within {TIMEOUT_MS} ms"),
    (h.CUT_OFF, 5, "the reply was cut short: incomplete within the reply time-out"),
    (h.WRONG_CHECKSUM, 5, "the reply failed its checksum"),
    (h.WRONG_LENGTH, 5, "the reply was malformed: wrong head, length or tail"),
]
COMMANDS = [
    ["info"],
    ["set-info", "--byte-a", "1", "--yes"],
    ["ai", "0-7"],
    ["ao", "1"],
    ["ao", "1", "100"],
    ["do"],
    ["do", "set", "3"],
    ["di"],
    ["di", "--watch", "10", "--count", "3"],
]


class FaultModules(unittest.TestCase):
    def test_every_command_names_module_port_and_time_out(self):
        for address, status, reason in FAULTS:
            for command in COMMANDS:
                with self.subTest(address=hex(address), command=command), Simulator():
                    run = torviq(*command, *LINE, "-a", hex(address), "-t", TIMEOUT_MS)
                    self.assertEqual(run.status, status, run)
                    self.assertEqual(h.stderr_without_wine(run.err), [
                        f"torviq: module 0x{address:02X} on COM{h.settings.port}: {reason}"])
                    self.assertEqual(run.out, "")

    def test_slow_module_within_the_time_out_succeeds(self):
        with Simulator():
            run = torviq("info", *LINE, "-a", hex(h.SLOW), "--json")
            self.assertEqual(run.status, 0, run)
            self.assertEqual(json.loads(run.out)["info"], h.info_record(h.SLOW))

    def test_port_that_does_not_open(self):
        absent = h.settings.port + 1
        self.assertFalse(os.path.lexists(h.port_link(absent)))
        for command in (["info", "-a", "1"], ["scan"], ["ai", "0-3", "-a", "1", "--watch"]):
            with self.subTest(command=command):
                run = torviq(*command, "-p", absent)
                self.assertEqual(run.status, 3, run)
                self.assertEqual(h.stderr_without_wine(run.err), [h.not_opened(absent)])


if __name__ == "__main__":
    h.main()

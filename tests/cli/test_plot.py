"""torviq's pictures of the signal. The live chart of `ai --watch --plot`
in a tmux terminal against the simulator, whose analog inputs hold known
values: one trace per channel on the row its value scales to, read back
from the screen cell by cell with its colour, the legend's last/min/max,
the ASCII form (chosen, and under TERM=dumb with no escape sequence), a
redraw for a new size and Ctrl-C leaving the cursor visible with exit 130.
The picture of `torviq plot`: the SVG parsed as XML, one polyline per
channel whose points are the log's values scaled to the plot area, and
the picture opened in headless Chromium, whose screenshot shows each
channel's colour where its line must be."""
import csv
import math
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

import cli_harness as h
from cli_harness import Simulator, torviq
from test_terminal import Terminal

ADDRESS = 9
CHANNELS = range(8)
# The colours of the chart's channels (tools/cli/styled_text.h) and of the
# picture's lines (tools/cli/svg_plot.cpp), in channel order.
TERMINAL_COLOURS = [91, 92, 93, 94, 95, 96, 33, 31]
PICTURE_COLOURS = ["#d62728", "#1f77b4", "#2ca02c", "#ff7f0e", "#9467bd", "#17becf", "#e377c2",
                   "#8c564b"]
ASCII_POINTS = "*+ox#@%&"
# A Braille cell's dot bits by (column, row).
BRAILLE_DOTS = [[0x01, 0x02, 0x04, 0x40], [0x08, 0x10, 0x20, 0x80]]
LABEL_COLUMNS = 7  # "10799 ┤" before the traces
SGR = re.compile(r"\x1b\[([0-9;]*)m")


class UnicodeTerminal(Terminal):
    """A tmux terminal in a UTF-8 locale, which shows Braille."""

    def __init__(self, argv, **options):
        # The tmux server, and so the command it runs, takes the test's
        # environment.
        before = os.environ.get("LANG")
        os.environ["LANG"] = "C.UTF-8"
        try:
            super().__init__(argv, **options)
        finally:
            if before is None:
                del os.environ["LANG"]
            else:
                os.environ["LANG"] = before

    def tmux(self, *args):
        return subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null", *args],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              check=True).stdout

    def cells(self):
        """The screen as rows of (character, colour code or None)."""
        rows = []
        for line in self.tmux("capture-pane", "-p", "-e", "-t", "cli").split("\n"):
            colour, row, at = None, [], 0
            for match in SGR.finditer(line + "\x1b[m"):
                row += [(c, colour) for c in line[at:match.start()]]
                at = match.end()
                for code in [int(c or 0) for c in match.group(1).split(";")]:
                    if code in (0, 39):
                        colour = None
                    elif 30 <= code <= 37 or 90 <= code <= 97:
                        colour = code
            rows.append(row)
        return rows


def dot_of(value, low, high, dots):
    """The dot row, from 0 at the top, that the chart draws `value` on."""
    return ((high - value) * (dots - 1) * 2 + (high - low)) // (2 * (high - low))


class LiveChart(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator().__enter__()
        self.addCleanup(self.sim.__exit__)

    def terminal(self, *argv, **options):
        terminal = UnicodeTerminal([str(a).replace("{port}", str(h.settings.port))
                                    for a in argv], **options)
        self.addCleanup(terminal.close)
        return terminal

    def watch(self, *options, **terminal_options):
        return self.terminal("ai", "0-7", "-p", "{port}", "-a", ADDRESS, "--watch", "100",
                             "--plot", *options, **terminal_options)

    def wait_for_readings(self, terminal, readings):
        terminal.wait_for(rf"^reading (\d\d+|[{readings}-9]) at (.|\n)*ch7 +last")

    def plot_rows(self, cells):
        """The rows of the traces: below the heading's "reading" line, down
        to the time axis, each without its label."""
        text = ["".join(c for c, _ in row) for row in cells]
        top = next(i for i, line in enumerate(text) if line.startswith("reading ")) + 1
        axis = next(i for i, line in enumerate(text) if re.match(r"^ {6}[└+][─+-]", line))
        return [row[LABEL_COLUMNS:] for row in cells[top:axis]], text[top:axis]

    def check_traces(self, cells, low, high, braille):
        """Each channel's colour on exactly the row its value scales to, in
        the latest column with the dots of that value."""
        rows, _ = self.plot_rows(cells)
        dots_down = 4 if braille else 1
        for channel in CHANNELS:
            value = h.analog_input(ADDRESS, channel)
            dot = dot_of(value, low, high, len(rows) * dots_down)
            colour = TERMINAL_COLOURS[channel]
            with self.subTest(channel=channel):
                found = {r for r, row in enumerate(rows) if any(c == colour for _, c in row)}
                self.assertEqual(found, {dot // dots_down}, f"rows of channel {channel}")
                row = rows[dot // dots_down]
                latest = max(i for i, (_, c) in enumerate(row) if c == colour)
                character = row[latest][0]
                if braille:
                    bits = ord(character) - 0x2800
                    wanted = BRAILLE_DOTS[0][dot % 4] | BRAILLE_DOTS[1][dot % 4]
                    self.assertEqual(bits & wanted, wanted, f"{character!r} of channel {channel}")
                else:
                    self.assertEqual(character, ASCII_POINTS[channel])

    def check_legend(self, screen):
        for channel in CHANNELS:
            value = h.analog_input(ADDRESS, channel)
            match = re.search(rf"ch{channel} +last +(\d+) +min +(\d+) +max +(\d+)", screen)
            self.assertTrue(match, screen)
            self.assertEqual([int(match.group(i)) for i in (1, 2, 3)], [value] * 3)

    def test_braille_traces_on_a_fixed_range(self):
        # Chosen, as a Windows console other than Windows Terminal needs it.
        terminal = self.watch("braille", "--range", "8000:12000")
        self.wait_for_readings(terminal, 5)
        cells = terminal.cells()
        self.check_traces(cells, 8000, 12000, braille=True)
        _, text = self.plot_rows(cells)
        self.assertTrue(text[0].startswith("12000 ┤") and text[-1].startswith(" 8000 ┤"), text)
        self.check_legend(terminal.screen())
        self.assertFalse(terminal.cursor_visible(), "the cursor is hidden while charting")

    def test_scale_follows_the_data(self):
        # The Braille form natively; the ASCII form of a Windows console.
        terminal = self.watch()
        self.wait_for_readings(terminal, 5)
        cells = terminal.cells()
        _, text = self.plot_rows(cells)
        low, high = h.analog_input(ADDRESS, 0), h.analog_input(ADDRESS, 7)
        self.assertEqual(int(text[0].split()[0]), high, text)
        self.assertEqual(int(text[-1].split()[0]), low, text)
        self.check_traces(cells, low, high, braille=not h.on_wine())

    def test_ascii_form_in_colour(self):
        terminal = self.watch("ascii", "--range", "8000:12000")
        self.wait_for_readings(terminal, 3)
        cells = terminal.cells()
        self.check_traces(cells, 8000, 12000, braille=False)
        self.check_legend(terminal.screen())
        self.assertTrue(all(ord(c) < 128 for row in cells for c, _ in row), "ASCII only")

    def test_dumb_terminal_gets_whole_ascii_charts_without_escapes(self):
        if h.on_wine():
            self.skipTest("Wine's console draws the terminal by its own means")
        terminal = self.terminal("ai", "0-7", "-p", "{port}", "-a", ADDRESS, "--watch", "50",
                                 "--count", "3", "--plot", term="dumb")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 0, screen)
        # Each reading printed its chart; the last one stands above the exit line.
        self.assertEqual(len(re.findall(r"^reading \d of 3 at ", screen, re.MULTILINE)), 1, screen)
        cells = terminal.cells()
        last = max(i for i, row in enumerate(cells) if "".join(c for c, _ in row)
                   .startswith("reading 3 of 3"))
        rows, text = self.plot_rows(cells[last:])
        low, high = h.analog_input(ADDRESS, 0), h.analog_input(ADDRESS, 7)
        for channel in CHANNELS:
            row = dot_of(h.analog_input(ADDRESS, channel), low, high, len(rows))
            self.assertEqual(text[row].rstrip()[-1], ASCII_POINTS[channel], text)
            self.assertTrue(all(c is None for line in rows for _, c in line), "no colour")
        self.check_legend(screen)
        # The bytes themselves, on a pseudo-terminal of the test's own.
        status, written = h.torviq_on_pty(
            ["ai", "0-7", "-p", h.settings.port, "-a", ADDRESS, "--watch", "50", "--count", "3",
             "--plot"], {"TERM": "dumb", "LANG": "C.UTF-8"})
        self.assertEqual(status, 0, written)
        self.assertNotIn(b"\x1b", written)
        self.assertTrue(all(byte < 128 for byte in written), "ASCII only")
        self.assertEqual(written.count(b"ch7    last 10799"), 3, written)

    def test_resize_redraws_and_ctrl_c_restores_the_cursor(self):
        csv_path = os.path.join(h.settings.work, "plot.csv")
        if os.path.exists(csv_path):
            os.remove(csv_path)
        terminal = self.watch("--csv", "plot.csv")
        self.wait_for_readings(terminal, 3)
        if h.on_wine():
            # Wine's console keeps the size it started with.
            expected_width, expected_height = 100, 30
        else:
            terminal.resize(60, 24)
            expected_width, expected_height = 60, 24
            terminal.wait_for(r"^ {6}└─.{50}┬$")  # the axis of 52 trace columns
        _, screen = terminal.wait_for(r"ch7 +last")
        lines = screen.rstrip("\n").split("\n")
        self.assertEqual(sum(line.startswith("module ") for line in lines), 1, screen)
        self.assertTrue(all(len(line.rstrip()) < expected_width for line in lines), screen)
        self.assertLess(len(lines), expected_height, screen)
        cells = terminal.cells()
        rows, _ = self.plot_rows(cells)
        # 24 rows: 2 of heading, 8 of legend (one channel a line at 59
        # columns), 2 of time axis and the cursor's: 11 for the traces.
        if not h.on_wine():
            self.assertEqual(len(rows), 11, screen)
        self.check_traces(cells, h.analog_input(ADDRESS, 0), h.analog_input(ADDRESS, 7),
                          braille=not h.on_wine())

        terminal.send("C-c")
        status, screen = terminal.exit_status()
        self.assertEqual(status, 130, screen)
        self.assertTrue(terminal.cursor_visible(), "the cursor is visible again")
        readings = int(re.search(r"torviq: stopped by Ctrl-C after (\d+) readings", screen)[1])
        with open(csv_path, newline="") as file:
            rows = list(csv.reader(file))
        self.assertEqual(len(rows), 1 + readings, "the log was kept alongside")


def read_png(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour_type in (2, 6), (depth, colour_type)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if colour_type == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                pa, pb, pc = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc
                                      else corner)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def write_log(path, rows, channels):
    with open(path, "w", newline="") as file:
        writer = csv.writer(file, lineterminator="\n")
        writer.writerow(["time"] + [f"ch{c}" for c in channels])
        for seconds, values in rows:
            whole = int(seconds)
            millis = round((seconds - whole) * 1000)
            writer.writerow([f"2027-01-04T13:{whole // 60:02d}:{whole % 60:02d}."
                             f"{millis:03d}Z"] + values)


# A logged run whose channels move apart: a slow sine, a ramp and a step.
SECONDS = [i * 0.1 for i in range(60)]
MOVING = [(t, [30000 + round(20000 * math.sin(t)), 2000 + round(900 * t),
               60000 if t >= 3 else 45000]) for t in SECONDS]


class Picture(unittest.TestCase):
    def plot(self, rows, channels, *options):
        log = os.path.join(h.settings.work, "picture.csv")
        picture = os.path.join(h.settings.work, "picture.svg")
        for path in (log, picture):
            if os.path.exists(path):
                os.remove(path)
        write_log(log, rows, channels)
        run = torviq("plot", "picture.csv", "-o", "picture.svg", *options)
        self.assertEqual(run.status, 0, run)
        return picture, ElementTree.parse(picture).getroot(), run

    def check_lines(self, root, rows, channels):
        """One polyline per channel whose points are the log's times and
        values scaled to the plot area."""
        ns = {"svg": "http://www.w3.org/2000/svg"}
        area = root.find(".//svg:rect[@class='plot-area']", ns)
        left, top = float(area.get("x")), float(area.get("y"))
        right, bottom = left + float(area.get("width")), top + float(area.get("height"))
        values = [v for _, row in rows for v in row]
        margin = max(1, (max(values) - min(values)) / 20)
        low, high = min(values) - margin, max(values) + margin
        span = rows[-1][0] - rows[0][0]
        lines = root.findall(".//svg:polyline", ns)
        self.assertEqual([int(line.get("data-channel")) for line in lines], list(channels))
        for index, line in enumerate(lines):
            points = [tuple(map(float, p.split(","))) for p in line.get("points").split()]
            expected = [(left + (t - rows[0][0]) / span * (right - left),
                         bottom - (row[index] - low) / (high - low) * (bottom - top))
                        for t, row in rows]
            self.assertEqual(len(points), len(expected))
            for got, wanted in zip(points, expected):
                self.assertAlmostEqual(got[0], wanted[0], delta=0.011)
                self.assertAlmostEqual(got[1], wanted[1], delta=0.011)
        return lines

    def test_lines_ticks_legend_and_title(self):
        picture, root, run = self.plot(MOVING, [0, 1, 2], "-p", "3", "-a", "9")
        self.assertIn("picture.svg: analog inputs 0-2, 60 readings over 5.900 s", run.out)
        self.check_lines(root, MOVING, [0, 1, 2])
        text = "".join(root.itertext())
        self.assertIn("module 0x09 on COM3: analog inputs 0-2 from 2027-01-04T13:00:00.000Z", text)
        ns = {"svg": "http://www.w3.org/2000/svg"}
        times = [t.text for t in root.findall(".//svg:g[@class='time-axis']/svg:text", ns)]
        self.assertEqual(times, ["0", "1", "2", "3", "4", "5", "time (s)"])
        values = [t.text for t in root.findall(".//svg:g[@class='value-axis']/svg:text", ns)]
        self.assertIn("10000", values)
        legend = [t.text for t in root.findall(".//svg:g[@class='legend']/svg:text", ns)]
        self.assertEqual(legend, ["ch0", "ch1", "ch2"])

    def test_a_run_logged_from_the_simulator(self):
        log = os.path.join(h.settings.work, "logged.csv")
        with Simulator():
            run = torviq("ai", "4-6", "-p", "{port}", "-a", "2", "--watch", "50", "--count", "5",
                         "--csv", "logged.csv")
        self.assertEqual(run.status, 0, run)
        run = torviq("plot", "logged.csv", "-o", "logged.svg", "--json")
        self.assertEqual(run.status, 0, run)
        with open(log, newline="") as file:
            table = list(csv.reader(file))[1:]
        stamps = [re.match(r".*T(\d\d):(\d\d):(\d\d\.\d{3})Z", r[0]).groups() for r in table]
        seconds = [int(a) * 3600 + int(b) * 60 + float(c) for a, b, c in stamps]
        rows = [(s - seconds[0], [int(v) for v in r[1:]]) for s, r in zip(seconds, table)]
        root = ElementTree.parse(os.path.join(h.settings.work, "logged.svg")).getroot()
        self.check_lines(root, rows, [4, 5, 6])

    def test_a_log_that_is_not_the_tools(self):
        cases = [("absent.csv", None, "absent.csv: cannot read the log"),
                 ("empty.csv", "", "empty.csv:0: empty"),
                 ("other.csv", "a,b\n1,2\n", "other.csv:1: not a log of torviq ai --csv"),
                 ("short.csv", "time,ch0,ch1\n2027-01-04T13:00:00.000Z,1\n",
                  "short.csv:2: 2 cells where the header has 3"),
                 ("clock.csv", "time,ch0\nnoon,1\n", "clock.csv:2: 'noon' is not a time"),
                 ("value.csv", "time,ch0\n2027-01-04T13:00:00.000Z,70000\n",
                  "value.csv:2: '70000' is not a value 0-65535"),
                 ("none.csv", "time,ch0\n", "none.csv: holds no readings")]
        for name, text, message in cases:
            with self.subTest(name=name):
                path = os.path.join(h.settings.work, name)
                if text is None:
                    if os.path.exists(path):
                        os.remove(path)
                else:
                    with open(path, "w") as file:
                        file.write(text)
                run = torviq("plot", name, "-o", "x.svg")
                self.assertEqual(run.status, 1, run)
                self.assertEqual(len(h.stderr_without_wine(run.err)), 1, run)
                self.assertIn(f"torviq: {message}", run.err)
                self.assertFalse(os.path.exists(os.path.join(h.settings.work, "x.svg")))

    def test_chromium_shows_each_line_in_its_colour(self):
        chromium = shutil.which("chromium")
        if not chromium:
            self.skipTest("Chromium is not installed (Debian package chromium, which "
                          "scripts/bootstrap installs)")
        picture, root, _ = self.plot(MOVING, [0, 1, 2])
        lines = self.check_lines(root, MOVING, [0, 1, 2])
        screenshot = os.path.join(h.settings.work, "picture.png")
        if os.path.exists(screenshot):
            os.remove(screenshot)
        with tempfile.TemporaryDirectory() as profile:
            argv = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", f"--user-data-dir={profile}", "--hide-scrollbars",
                    "--window-size=960,540", f"--screenshot={screenshot}"]
            if os.geteuid() == 0:
                argv.append("--no-sandbox")  # Chromium refuses to run as root otherwise
            done = subprocess.run(argv + ["file://" + picture], stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=120)
        self.assertTrue(os.path.exists(screenshot), done.stderr)
        width, height, pixels = read_png(screenshot)
        self.assertEqual((width, height), (960, 540))

        def near(x, y, colour, reach=2):
            wanted = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
            return any(sum(abs(a - b) for a, b in zip(pixels[y + dy][x + dx], wanted)) < 60
                       for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1)
                       if 0 <= x + dx < width and 0 <= y + dy < height)

        for index, line in enumerate(lines):
            colour = line.get("stroke")
            self.assertEqual(colour, PICTURE_COLOURS[index])
            points = [tuple(map(float, p.split(","))) for p in line.get("points").split()]
            # Every fifth point, past the step of channel 2, which is vertical.
            for x, y in points[2::5]:
                with self.subTest(channel=index, x=x, y=y):
                    self.assertTrue(near(round(x), round(y), colour),
                                    f"no {colour} at ({x:.0f}, {y:.0f})")
            # And not where the other lines are drawn alone.
            others = [o for o in range(len(lines)) if o != index]
            x, y = points[10]
            self.assertFalse(any(near(round(x), round(y), PICTURE_COLOURS[o], 0)
                                 for o in others))
        # Blank inside the plot area away from every line: the background.
        self.assertEqual(pixels[470 - 5][800 - 5], (255, 255, 255))


if __name__ == "__main__":
    h.main()

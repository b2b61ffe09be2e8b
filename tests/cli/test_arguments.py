"""Bad command lines: torviq refuses each with exit status 2, a one-line
reason and the command's usage line, before any I/O: the simulator on the
port sees no byte of any of them. The ends of the ranges are no bad
arguments."""
import unittest

import cli_harness as h
from cli_harness import Simulator, torviq

P = ["-p", "{port}"]
A = ["-a", "1"]

# (command line, words the reason must hold)
CASES = [
    (["info", *P, "-a", "300"], "address '300' is not a module address"),
    (["info", *P, "-a", "0x100"], "address '0x100'"),
    (["info", *P, "-a", "five"], "address 'five'"),
    (["info", *P], "no module address given"),
    (["info", *A], "no COM port given"),
    (["info", "-p", "0", *A], "COM port '0' is not from 1 to 255"),
    (["info", *P, *A, "-t", "5"], "time-out (ms) '5' is not from 10 to 60000"),
    (["info", *P, *A, "-b", "0"], "baud rate '0'"),
    (["info", *P, *A, "--bogus"], "unknown option '--bogus'"),
    (["info", *P, *A, "extra"], "unexpected argument 'extra'"),
    (["info", *A, "-p"], "--port needs a value"),
    (["info", *P, "-p", "4", *A], "--port is given more than once"),
    (["ai", "7-0", *P, *A], "channel range '7-0' is reversed"),
    (["ai", "0-124", *P, *A], "has 125 channels; one reading takes at most 124"),
    (["ai", "200-256", *P, *A], "channels 0-255"),
    (["ai", *P, *A], "no channel range given"),
    (["ao", *P, *A], "no channel given"),
    (["ai", "0-3", *P, *A, "--count", "3"], "--count needs --watch"),
    (["ai", "0-3", *P, *A, "--watch", "soon"], "--watch interval (ms) 'soon'"),
    (["ai", "0-3", *P, *A, "--watch", "--count", "0"], "--count '0'"),
    (["ai", "0-3", *P, *A, "--plot"], "--plot needs --watch"),
    (["ai", "0-3", *P, *A, "--watch", "--plot", "--json"], "--plot and --json: give one"),
    (["ai", "0-3", *P, *A, "--watch", "--plot", "dots"], "--plot 'dots' is not braille"),
    (["ai", "0-3", *P, *A, "--watch", "--range", "0:10"], "--range needs --plot"),
    (["ai", "0-3", *P, *A, "--watch", "--plot", "--range", "9:9"], "--range '9:9' is empty"),
    (["ai", "0-3", *P, *A, "--watch", "--plot", "--range", "0:65536"], "values 0-65535"),
    (["plot", "log.csv"], "no picture given (-o FILE.svg)"),
    (["plot", "log.csv", "-o", "run.png"], "PNG is not made; name an .svg file"),
    (["plot", "log.csv", "-o", "run.pdf"], "is not an .svg file"),
    (["plot", "-o", "run.svg"], "no log given"),
    (["ao", "1", "65536", *P, *A], "value '65536' is not from 0 to 65535"),
    (["ao", "256", *P, *A], "channel '256'"),
    (["ao", "1", "2", "3", *P, *A], "too many arguments"),
    (["do", "10101", *P, *A], "'10101' is not 16 digits 0/1"),
    (["do", "0x10000", *P, *A], "'0x10000'"),
    (["do", "set", "16", *P, *A], "'16' is not a line from 0 to 15"),
    (["do", "clear", "3-1", *P, *A], "'3-1'"),
    (["do", "set", *P, *A], "needs the lines to change"),
    (["set-info", *P, *A], "nothing to set"),
    (["set-info", *P, *A, "--byte-a", "256", "--yes"], "--byte-a '256' is not from 0 to 255"),
    (["scan", *P, "--from", "0x20", "--to", "0x10"], "is reversed"),
    (["scan", *P, "--to", "256"], "address '256'"),
    (["di", *P, *A, "--csv", "x.csv"], "--csv"),
    # An empty value is no value: refused, never taken for the default.
    (["info", *P, *A, "-t", ""], "--timeout needs a value, not ''"),
    (["info", *P, *A, "-b", ""], "--baud needs a value, not ''"),
    (["info", *P, "-a", ""], "--address needs a value, not ''"),
    (["info", "-p", "", *A], "--port needs a value, not ''"),
    (["ai", "0-3", *P, *A, "--watch", "--count", ""], "--count needs a value, not ''"),
    (["ai", "0-3", *P, *A, "--watch", ""], "--watch needs a value, not ''"),
    (["ai", "0-3", *P, *A, "--csv", ""], "--csv needs a value, not ''"),
    (["scan", *P, "--from", ""], "--from needs a value, not ''"),
    (["scan", *P, "--to", ""], "--to needs a value, not ''"),
    (["set-info", *P, *A, "--byte-b", "", "--yes"], "--byte-b needs a value, not ''"),
]
PROGRAM_CASES = [
    ([], "no command given"),
    (["-p", "3"], "unknown option '-p' before the command"),
    (["frobnicate", *P], "unknown command 'frobnicate'"),
]


class BadArguments(unittest.TestCase):
    def check_refused(self, argv, reason, usage):
        run = torviq(*argv)
        self.assertEqual(run.status, 2, run)
        self.assertEqual(run.out, "")
        lines = h.stderr_without_wine(run.err)
        self.assertEqual(len(lines), 2, run)
        self.assertIn(reason, lines[0])
        self.assertTrue(lines[1].startswith(usage), run)

    def test_refused_before_any_io(self):
        with Simulator() as sim:
            for argv, reason in CASES:
                with self.subTest(argv=argv):
                    command = argv[0]
                    self.check_refused(argv, reason, f"usage: torviq {command} ")
                    self.assertTrue(h.stderr_without_wine(torviq(*argv).err)[0]
                                    .startswith(f"torviq {command}: "))
            for argv, reason in PROGRAM_CASES:
                with self.subTest(argv=argv):
                    self.check_refused(argv, reason, "usage: torviq COMMAND")
            self.assertEqual(sim.frames_received(), [], sim.text())
            # The line works: the refusals left nothing behind.
            self.assertEqual(torviq("info", *P, *A).status, 0)


    def test_every_module_address_is_taken(self):
        """The ends of the address range reach the line; no module answers
        there, which is a missing reply, not a bad argument."""
        with Simulator() as sim:
            for text, address in (("0", 0x00), ("255", 0xFF), ("0xFF", 0xFF), ("0xff", 0xFF)):
                with self.subTest(address=text):
                    run = torviq("info", *P, "-a", text, "-t", "100")
                    self.assertEqual(run.status, 4, run)
                    self.assertIn(f"module 0x{address:02X}", sim.frames_received()[-1], sim.text())

if __name__ == "__main__":
    h.main()

"""torviq scan under Wine against torviq-sim, over a range that holds healthy
modules, fault modules and empty addresses: exactly the healthy ones are
found with their records, exactly the ones with bad frames are listed as
such, and nothing else."""
import json
import re
import unittest

import cli_harness as h
from cli_harness import Simulator, torviq

FIRST, LAST = 0x1C, h.LATE  # 0x1C-0x1F healthy, 0xF0-0xF5 faults, the rest empty
HEALTHY = list(range(FIRST, h.LAST_HEALTHY + 1))
BAD_FRAMES = [h.CUT_OFF, h.WRONG_CHECKSUM, h.WRONG_LENGTH, h.EXTRA_BYTE]
TIMEOUT = ["-t", "30"]


class Scan(unittest.TestCase):
    def test_range_of_healthy_fault_and_empty_addresses(self):
        with Simulator():
            run = torviq("scan", "-p", "{port}", "--from", hex(FIRST), "--to", hex(LAST),
                         *TIMEOUT, "--json")
        self.assertEqual(run.status, 0, run)
        result = json.loads(run.out)
        self.assertEqual(result["modules"],
                         [{"address": a, "info": h.info_record(a)} for a in HEALTHY])
        self.assertEqual(result["bad_replies"], BAD_FRAMES)
        total = LAST - FIRST + 1
        self.assertEqual((result["asked"], result["answered"]), (total, 8))
        self.assertEqual((result["from"], result["to"], result["timeout_ms"]), (FIRST, LAST, 30))
        self.assertFalse(result["interrupted"])

    def test_text_lists_each_answer_and_a_summary(self):
        with Simulator():
            run = torviq("scan", "-p", "{port}", "--from", "0x1E", "--to", "0x21", *TIMEOUT)
        self.assertEqual(run.status, 0, run)
        lines = run.out.splitlines()
        self.assertEqual(lines[0],
                         f"scanning COM{h.settings.port}, addresses 0x1E-0x21, 30 ms each")
        self.assertTrue(lines[1].startswith("0x1E  wordA  1030  wordB  2030  wordC 65310"))
        self.assertTrue(lines[2].startswith("0x1F  wordA  1031"))
        self.assertRegex(lines[3], r"^2 of 4 addresses answered \(2 modules, 0 bad replies\) "
                                   r"in [0-9.]+ s$")
        self.assertEqual(len(lines), 4, run)
        # No progress bar when the output is not a terminal.
        self.assertNotIn("[#", run.out)

    def test_bad_frame_listed_as_such(self):
        with Simulator():
            run = torviq("scan", "-p", "{port}", "--from", "0xF2", "--to", "0xF2", *TIMEOUT)
        self.assertEqual(run.status, 0, run)
        self.assertIn("0xF2  answers with a bad frame (the reply failed its checks)", run.out)
        self.assertRegex(run.out, re.escape("1 of 1 addresses answered (0 modules, 1 bad reply)"))

    def test_default_range_and_time_out(self):
        with Simulator() as sim:
            run = torviq("scan", "-p", "{port}", "--to", "3", "--json")
        self.assertEqual(run.status, 0, run)
        result = json.loads(run.out)
        self.assertEqual((result["from"], result["timeout_ms"]), (1, 100))
        self.assertEqual([m["address"] for m in result["modules"]], [1, 2, 3])
        # Each answering address is asked twice: a reply that strays into
        # one address's wait does not repeat.
        requests = [line for line in sim.frames_received() if " rx " in line]
        self.assertEqual(len(requests), 6, sim.text())


if __name__ == "__main__":
    h.main()

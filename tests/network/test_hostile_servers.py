"""libtorviq_dll.so against hostile fake RFC 2217 and raw servers on
loopback: Telnet commands split across TCP segments, 0xFF and 0x0D in
replies, options the library does not know offered and demanded, a refused
rate, a refused COM-PORT-OPTION, a close in the middle of a reply, a server
that accepts and says nothing, a port where nothing listens, a name that
does not resolve, a connection reset under a polling caller; and ser2net restarted under a
polling caller. Each gives its
documented result within the call's budget, the trace says why, and the
caller's variables are written only on success.

    test_hostile_servers.py --library libtorviq_dll.so --sim TORVIQ_SIM --work DIR
                            [unittest options]
"""
import argparse
import ctypes
import os
import socket
import struct
import sys
import time
import unittest

import net_servers as ns

settings = None
library = None

COM = 41
TIMEOUT_MS = 300
SLACK_S = 0.25  # scheduling slack on a busy machine, on top of a budget
CANARY = 0x5C


def checksum(frame):
    return (sum(frame) + 0x24) & 0xFF


def di_reply(address, low, high):
    frame = bytes([0x5A, address, 8, 0x21, low, high])
    return frame + bytes([checksum(frame), 0x24])


def telnet_data(data):
    return data.replace(b"\xff", b"\xff\xff")


RATE_SETTING = bytes([ns.IAC, ns.SB, ns.COM_PORT, 1])


def standard_set_up(connection, server, rate_answer=None, split=False, extra=b""):
    """Reads the client's offers, agrees to COM-PORT-OPTION, answers the
    framing and the rate (with `rate_answer` instead when given)."""
    server.read(connection, until=bytes([ns.IAC, ns.WILL, ns.COM_PORT]))
    answer = bytes([ns.IAC, ns.DO, ns.BINARY, ns.IAC, ns.WILL, ns.BINARY,
                    ns.IAC, ns.DO, ns.COM_PORT]) + extra
    send = (lambda data: server.send_pieces(connection, data)) if split else connection.sendall
    send(answer)
    got = b""
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        at = got.find(RATE_SETTING)
        if at >= 0 and got.find(bytes([ns.IAC, ns.SE]), at) >= 0:
            break
        more = server.read(connection, until=bytes([ns.IAC, ns.SE]), seconds=0.05)
        got += more
    at = got.find(RATE_SETTING)
    value = got[at + 4:got.find(bytes([ns.IAC, ns.SE]), at)].replace(b"\xff\xff", b"\xff")
    rate = struct.unpack(">I", value[:4])[0]
    send(ns.sub(102, 8) + ns.sub(103, 1) + ns.sub(104, 1) +
         ns.rate_ack(rate if rate_answer is None else rate_answer))
    return rate


class Library:
    def __init__(self, path):
        self.dll = ctypes.CDLL(path)
        self.dll.TORVIQ_CreateDevice.restype = ctypes.c_void_p
        self.dll.TORVIQ_CreateDevice.argtypes = [ctypes.c_int]
        for name in ("TORVIQ_InitDevice", "TORVIQ_GetDeviceDI", "TORVIQ_ReleaseDevice"):
            getattr(self.dll, name).restype = ctypes.c_int
        self.dll.TORVIQ_InitDevice.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 3
        self.dll.TORVIQ_GetDeviceDI.argtypes = [ctypes.c_void_p, ctypes.c_int,
                                                ctypes.POINTER(ctypes.c_ubyte * 16)]
        self.dll.TORVIQ_ReleaseDevice.argtypes = [ctypes.c_void_p]


class Case(unittest.TestCase):
    def setUp(self):
        self.trace = os.path.join(settings.work, f"{self.id().rsplit('.', 1)[-1]}.trace")
        if os.path.exists(self.trace):
            os.unlink(self.trace)
        os.environ["TORVIQ_TRACE"] = self.trace
        self.servers = []
        self.device = None

    def tearDown(self):
        if self.device:
            library.dll.TORVIQ_ReleaseDevice(self.device)
        for server in self.servers:
            server.close()
        os.environ.pop(f"TORVIQ_COM{COM}", None)

    def serve(self, behaviour):
        server = ns.HostileServer(behaviour)
        self.servers.append(server)
        return server

    def open(self, address, expect_init, budget_ms=TIMEOUT_MS):
        os.environ[f"TORVIQ_COM{COM}"] = address
        self.device = library.dll.TORVIQ_CreateDevice(COM)
        self.assertTrue(self.device)
        started = time.monotonic()
        result = library.dll.TORVIQ_InitDevice(self.device, 9600, 0, budget_ms)
        elapsed = time.monotonic() - started
        self.assertEqual(result, expect_init, self.trace_text())
        self.assertLess(elapsed, budget_ms / 1000 + SLACK_S, "the opening ran past its budget")
        return elapsed

    def get_di(self, address=3, budget_s=TIMEOUT_MS / 1000):
        states = (ctypes.c_ubyte * 16)(*([CANARY] * 16))
        started = time.monotonic()
        result = library.dll.TORVIQ_GetDeviceDI(self.device, address, ctypes.byref(states))
        elapsed = time.monotonic() - started
        self.assertLess(elapsed, budget_s + SLACK_S, "the call ran past its budget")
        if result != 1:
            self.assertEqual(list(states), [CANARY] * 16, "variables written on a failure")
        return result, list(states), elapsed

    def trace_text(self):
        try:
            with open(self.trace) as trace:
                return trace.read()
        except OSError:
            return ""

    def assertTraceSays(self, words):
        self.assertIn(words, self.trace_text())


def lines_of(low, high):
    return [(low >> bit) & 1 for bit in range(8)] + [(high >> bit) & 1 for bit in range(8)]


class HostileServers(Case):
    def test_split_commands_and_ff_and_cr_in_replies_arrive_unaltered(self):
        def behaviour(connection, server):
            standard_set_up(connection, server, split=True)
            while True:
                request = server.read(connection, until=b"\x24", seconds=3)
                if not request:
                    return
                # A reply with 0xFF and CR, and Telnet commands amid it,
                # every byte in a segment of its own.
                reply = di_reply(3, 0xFF, 0x0D)
                stream = (telnet_data(reply[:3]) + bytes([ns.IAC, ns.WILL, ns.TTYPE]) +
                          telnet_data(reply[3:5]) + ns.sub(107, 0x30) + telnet_data(reply[5:]))
                server.send_pieces(connection, stream)

        server = self.serve(behaviour)
        self.open(f"rfc2217://127.0.0.1:{server.port}", 1, budget_ms=1000)
        for _ in range(3):
            result, states, _ = self.get_di(budget_s=1.0)
            self.assertEqual(result, 1, self.trace_text())
            self.assertEqual(states, lines_of(0xFF, 0x0D))
        self.assertIn(bytes([ns.IAC, ns.DONT, ns.TTYPE]), bytes(server.received))

    def test_unknown_options_offered_and_demanded_are_refused_once_each(self):
        unknown = bytes([ns.IAC, ns.WILL, ns.TTYPE, ns.IAC, ns.DO, ns.NAWS, ns.IAC, ns.WILL,
                         ns.ECHO, ns.IAC, ns.DO, ns.LINEMODE])

        def behaviour(connection, server):
            standard_set_up(connection, server, extra=unknown)
            request = server.read(connection, until=b"\x24", seconds=3)
            if request:
                connection.sendall(telnet_data(di_reply(3, 0x12, 0x34)))
            server.read(connection, seconds=0.3)

        server = self.serve(behaviour)
        self.open(f"rfc2217://127.0.0.1:{server.port}", 1)
        result, states, _ = self.get_di()
        self.assertEqual(result, 1, self.trace_text())
        self.assertEqual(states, lines_of(0x12, 0x34))
        received = bytes(server.received)
        for answer in ([ns.DONT, ns.TTYPE], [ns.WONT, ns.NAWS], [ns.DONT, ns.ECHO],
                       [ns.WONT, ns.LINEMODE]):
            self.assertEqual(received.count(bytes([ns.IAC] + answer)), 1, received.hex())
        # Nothing of the refused options is waited for: no request of the
        # client answers an answer.
        self.assertEqual(received.count(bytes([ns.IAC, ns.WILL, ns.COM_PORT])), 1)

    def test_a_refused_rate_fails_the_opening(self):
        def behaviour(connection, server):
            standard_set_up(connection, server, rate_answer=19200)
            server.read(connection, seconds=1)

        server = self.serve(behaviour)
        self.open(f"rfc2217://127.0.0.1:{server.port}", 0)
        self.assertTraceSays("rate refused")

    def test_a_refused_com_port_option_fails_the_opening(self):
        def behaviour(connection, server):
            server.read(connection, until=bytes([ns.IAC, ns.WILL, ns.COM_PORT]))
            connection.sendall(bytes([ns.IAC, ns.DONT, ns.COM_PORT]))
            server.read(connection, seconds=1)

        server = self.serve(behaviour)
        self.open(f"rfc2217://127.0.0.1:{server.port}", 0)
        self.assertTraceSays("option refused")

    def test_a_close_in_the_middle_of_a_reply_fails_the_call_within_its_budget(self):
        def behaviour(connection, server):
            standard_set_up(connection, server)
            if server.read(connection, until=b"\x24", seconds=3):
                connection.sendall(telnet_data(di_reply(3, 1, 2))[:4])
                time.sleep(0.05)
                connection.close()

        server = self.serve(behaviour)
        self.open(f"rfc2217://127.0.0.1:{server.port}", 1)
        result, _, elapsed = self.get_di()
        self.assertEqual(result, 0)
        self.assertGreater(elapsed, TIMEOUT_MS / 1000 * 0.9, "a cut reply waits its time-out")

    def test_a_server_that_accepts_and_says_nothing(self):
        server = self.serve(lambda connection, server: server.read(connection, seconds=5))
        elapsed = self.open(f"rfc2217://127.0.0.1:{server.port}", 0)
        self.assertGreater(elapsed, TIMEOUT_MS / 1000 * 0.9)
        self.assertTraceSays("no answer within the time-out")

    def test_a_raw_server_that_says_nothing_gives_no_reply(self):
        server = self.serve(lambda connection, server: server.read(connection, seconds=5))
        self.open(f"tcp://127.0.0.1:{server.port}", 1)
        result, _, elapsed = self.get_di()
        self.assertEqual(result, -4)
        self.assertGreater(elapsed, TIMEOUT_MS / 1000 * 0.9)

    def test_a_port_where_nothing_listens_is_refused(self):
        self.open(f"rfc2217://127.0.0.1:{ns.free_port()}", 0)
        self.assertTraceSays("refused")

    def test_a_name_that_does_not_resolve(self):
        self.open("tcp://no-such-host.invalid:4001", 0)
        text = self.trace_text()
        self.assertTrue("name not found" in text or "no answer within the time-out" in text, text)

    def test_not_a_line_address(self):
        for value in ("rfc2217://127.0.0.1", "udp://127.0.0.1:4001", "tcp://[::1:4001"):
            with self.subTest(value=value):
                self.open(value, 0)
                self.assertTraceSays("not a line address")
                library.dll.TORVIQ_ReleaseDevice(self.device)
                self.device = None

    def test_a_reset_under_a_polling_caller_heals_by_itself(self):
        state = {"resets": 0}

        def behaviour(connection, server):
            standard_set_up(connection, server)
            answered = 0
            while True:
                if not server.read(connection, until=b"\x24", seconds=3):
                    return
                if state["resets"] == 0 and answered == 3:
                    state["resets"] += 1
                    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                          struct.pack("ii", 1, 0))
                    connection.close()  # a reset, not a close
                    return
                connection.sendall(telnet_data(di_reply(3, 5, 6)))
                answered += 1

        server = self.serve(behaviour)
        self.open(f"rfc2217://127.0.0.1:{server.port}", 1)
        results = [self.get_di()[0] for _ in range(8)]
        self.assertEqual(results[:3], [1, 1, 1])
        self.assertIn(1, results[4:], f"never healed: {results}\n{self.trace_text()}")
        self.assertEqual(results[-1], 1, results)
        self.assertEqual(server.connections, 2, results)


class RealServer(Case):
    """Debian's ser2net in front of torviq-sim, restarted under a polling
    caller: the calls fail while it is away and work again by themselves."""

    def test_a_server_restart_under_a_polling_caller_heals_by_itself(self):
        work = os.path.join(settings.work, "restart")
        link = os.path.join(work, "line")
        os.makedirs(work, exist_ok=True)
        if os.path.lexists(link):
            os.unlink(link)
        sim = ns.Simulator(settings.sim, [], os.path.join(work, "sim.log"), link=link)
        port = ns.free_port()
        server = ns.Ser2net(work, [("line", "rfc2217", port, link)])
        try:
            self.open(f"rfc2217://127.0.0.1:{port}", 1, budget_ms=1000)
            before = [self.get_di(budget_s=1.0)[0] for _ in range(3)]
            server.stop()
            during = [self.get_di(budget_s=1.0)[0] for _ in range(2)]
            server.start()
            after = [self.get_di(budget_s=1.0)[0] for _ in range(4)]
        finally:
            server.close()
            sim.stop()
        self.assertEqual(before, [1, 1, 1])
        self.assertNotIn(1, during)
        self.assertEqual(after[-2:], [1, 1], f"{before} {during} {after}\n{self.trace_text()}")
        self.assertTraceSays("reopen rfc2217://127.0.0.1:")


def main():
    global settings, library
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--work", required=True)
    settings, rest = parser.parse_known_args()
    os.makedirs(settings.work, exist_ok=True)
    library = Library(settings.library)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

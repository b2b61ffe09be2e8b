"""The test bed of the network lines: Debian's ser2net on loopback in front
of torviq-sim's pty, raw and RFC 2217, as the configuration of
net_servers.Ser2net writes it; and torviq-sim serving the network itself.
Checked with a plain socket and a minimal Telnet client, so that a fault
of the bed is not taken for one of the library.

    test_ser2net_harness.py --sim TORVIQ_SIM --work DIR [unittest options]
"""
import argparse
import os
import socket
import sys
import time
import unittest

import net_servers as ns

settings = None

GET_DI_3 = bytes([0xA5, 0x03, 0x06, 0x21, 0xF3, 0x24])
DI_REPLY_3 = bytes([0x5A, 0x03, 0x08, 0x21, 0xA6, 0x03, 0x53, 0x24])


def read_until(connection, predicate, seconds=3.0):
    got = bytearray()
    connection.settimeout(0.05)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not predicate(bytes(got)):
        try:
            chunk = connection.recv(4096)
        except socket.timeout:
            continue
        if not chunk:
            break
        got += chunk
    return bytes(got)


def strip_telnet(stream):
    """The data bytes of a Telnet stream (commands and subnegotiations out)."""
    data, at = bytearray(), 0
    while at < len(stream):
        byte = stream[at]
        if byte != ns.IAC:
            data.append(byte)
            at += 1
        elif at + 1 < len(stream) and stream[at + 1] == ns.IAC:
            data.append(ns.IAC)
            at += 2
        elif at + 1 < len(stream) and stream[at + 1] == ns.SB:
            end = stream.find(bytes([ns.IAC, ns.SE]), at)
            at = len(stream) if end < 0 else end + 2
        elif at + 1 < len(stream) and stream[at + 1] in (ns.WILL, ns.WONT, ns.DO, ns.DONT):
            at += 3
        else:
            at += 2
    return bytes(data)


class Bed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = os.path.join(settings.work, "bed")
        os.makedirs(work, exist_ok=True)
        cls.sims = []
        cls.rfc_port, cls.raw_port = ns.free_port(), ns.free_port()
        lines = []
        for name, mode, port in (("rfc", "rfc2217", cls.rfc_port), ("raw", "raw", cls.raw_port)):
            link = os.path.join(work, f"{name}-line")
            if os.path.lexists(link):
                os.unlink(link)
            cls.sims.append(ns.Simulator(settings.sim, ["--log"],
                                         os.path.join(work, f"{name}-sim.log"), link=link))
            lines.append((name, mode, port, link))
        cls.ser2net = ns.Ser2net(work, lines)

    @classmethod
    def tearDownClass(cls):
        cls.ser2net.close()
        for sim in cls.sims:
            sim.stop()

    def test_raw_mode_carries_the_bytes_and_refuses_a_second_client(self):
        with socket.create_connection((ns.LOOPBACK, self.raw_port)) as client:
            client.sendall(GET_DI_3)
            self.assertEqual(read_until(client, lambda got: len(got) >= 8), DI_REPLY_3)
            with socket.create_connection((ns.LOOPBACK, self.raw_port)) as second:
                refusal = read_until(second, lambda got: False, seconds=1.0)
                self.assertIn(b"in use", refusal)
            client.sendall(GET_DI_3)
            self.assertEqual(read_until(client, lambda got: len(got) >= 8), DI_REPLY_3)

    def test_rfc2217_mode_acknowledges_the_rate_and_answers_requests(self):
        with socket.create_connection((ns.LOOPBACK, self.rfc_port)) as client:
            client.sendall(bytes([ns.IAC, ns.WILL, ns.BINARY, ns.IAC, ns.DO, ns.BINARY,
                                  ns.IAC, ns.WILL, ns.COM_PORT]))
            opening = read_until(client, lambda got: bytes([ns.IAC, ns.DO, ns.COM_PORT]) in got)
            self.assertIn(bytes([ns.IAC, ns.DO, ns.COM_PORT]), opening)
            client.sendall(ns.sub(1, *(115200).to_bytes(4, "big")))
            answer = read_until(client, lambda got: ns.rate_ack(115200) in got)
            self.assertIn(ns.rate_ack(115200), answer)
            client.sendall(GET_DI_3)
            reply = read_until(client, lambda got: strip_telnet(got).endswith(DI_REPLY_3))
            self.assertTrue(strip_telnet(reply).endswith(DI_REPLY_3), reply.hex())

    def test_pyserial_needs_to_ignore_the_modem_lines_against_ser2net(self):
        try:
            import serial
        except ImportError:
            self.skipTest("python3-serial is not installed")
        port = serial.serial_for_url(
            f"rfc2217://{ns.LOOPBACK}:{self.rfc_port}?ign_set_control&timeout=3",
            baudrate=9600, timeout=1)
        try:
            port.write(GET_DI_3)
            self.assertEqual(port.read(8), DI_REPLY_3)
        finally:
            port.close()


class SimulatorOnTheNetwork(unittest.TestCase):
    def test_rfc2217_simulator_needs_no_server_of_its_own(self):
        sim = ns.Simulator(settings.sim, ["--rfc2217", "0", "--log"],
                           os.path.join(settings.work, "net-sim.log"))
        try:
            port = int(sim.address.rsplit(":", 1)[1])
            with socket.create_connection((ns.LOOPBACK, port)) as client:
                client.sendall(bytes([ns.IAC, ns.WILL, ns.COM_PORT]) + ns.sub(1, 0, 0, 0x25, 0x80))
                answer = read_until(client, lambda got: ns.rate_ack(9600) in got)
                self.assertIn(bytes([ns.IAC, ns.DO, ns.COM_PORT]), answer)
                self.assertIn(ns.rate_ack(9600), answer)
                client.sendall(GET_DI_3)
                self.assertEqual(strip_telnet(read_until(
                    client, lambda got: strip_telnet(got).endswith(DI_REPLY_3))), DI_REPLY_3)
        finally:
            sim.stop()
        self.assertIn("> DO COM-PORT-OPTION", sim.text())


def main():
    global settings
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--work", required=True)
    settings, rest = parser.parse_known_args()
    os.makedirs(settings.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

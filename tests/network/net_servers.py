"""The servers that the tests of the network lines start on loopback, and
end: the module simulator on a pseudo-terminal with Debian's ser2net in
front of it (raw TCP and Telnet RFC 2217), and a hostile fake RFC 2217
server that plays one scripted misbehaviour per connection. Standard
library only; every address is 127.0.0.1.
"""
import os
import signal
import socket
import subprocess
import threading
import time

LOOPBACK = "127.0.0.1"

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS, LINEMODE, COM_PORT = 0, 1, 3, 24, 31, 34, 44


def free_port():
    """A TCP port on loopback that nothing listens on just now."""
    with socket.socket() as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


def wait_for_port(port, seconds=10.0):
    """Waits until something accepts on the loopback port."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        try:
            socket.create_connection((LOOPBACK, port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError(f"nothing listens on {LOOPBACK}:{port}")


class Simulator:
    """torviq-sim on a pty published at `link`, or on the network with
    `--tcp`/`--rfc2217` given among `options`; `address` is then what it
    printed (e.g. rfc2217://127.0.0.1:40123)."""

    def __init__(self, program, options, log_path, link=None):
        args = [program] + (["--link", link] if link else []) + list(options)
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.address = None
        until = time.monotonic() + 10
        while time.monotonic() < until:
            with open(log_path) as text:
                first = text.readline()
            if first.endswith("\n"):
                if "serving" not in first:
                    raise RuntimeError(f"torviq-sim: {first.strip()}")
                self.address = first.split("serving ", 1)[1].split(" ", 1)[0].strip()
                return
            if self.process.poll() is not None:
                raise RuntimeError(f"torviq-sim exited: {open(log_path).read()}")
            time.sleep(0.01)
        raise RuntimeError("torviq-sim did not start")

    def text(self):
        with open(self.log_path) as log:
            return log.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Ser2net:
    """Debian's ser2net in the foreground with a generated configuration:
    one connection per (name, accepter mode, port, device) in `lines`, mode
    "rfc2217" (telnet(rfc2217),tcp) or "raw" (tcp). A pty has one far end,
    so each connection needs a device of its own."""

    def __init__(self, work, lines, program="ser2net"):
        os.makedirs(work, exist_ok=True)
        self.config = os.path.join(work, "ser2net.yaml")
        self.pid_file = os.path.join(work, "ser2net.pid")
        with open(self.config, "w") as config:
            for name, mode, port, device in lines:
                accepter = "telnet(rfc2217),tcp" if mode == "rfc2217" else "tcp"
                config.write(f"connection: &{name}\n"
                             f"    accepter: {accepter},{LOOPBACK},{port}\n"
                             f"    connector: serialdev,{device},9600n81,local\n")
        self.log = open(os.path.join(work, "ser2net.log"), "w")
        self.program = program
        self.lines = lines
        self.start()

    def start(self):
        self.process = subprocess.Popen(
            [self.program, "-n", "-c", self.config, "-P", self.pid_file],
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        for _, _, port, _ in self.lines:
            wait_for_port(port)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def restart(self):
        self.stop()
        self.start()

    def close(self):
        self.stop()
        self.log.close()


def sub(*payload):
    """IAC SB COM-PORT-OPTION payload IAC SE, 0xFF in the payload doubled."""
    body = bytes(payload).replace(b"\xff", b"\xff\xff")
    return bytes([IAC, SB, COM_PORT]) + body + bytes([IAC, SE])


def rate_ack(rate):
    return sub(101, *rate.to_bytes(4, "big"))


class HostileServer:
    """A fake RFC 2217 (or raw) server on loopback. For each connection it
    reads what the client sends and calls `behaviour(connection, server)`,
    which plays one misbehaviour; `received` collects every byte the
    clients sent, `connections` counts them. The module replies it sends
    are given by the test."""

    def __init__(self, behaviour):
        self.behaviour = behaviour
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((LOOPBACK, 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.received = bytearray()
        self.connections = 0
        self.lock = threading.Lock()
        self.stopping = False
        self.clients = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                self.connections += 1
                self.clients.append(connection)
            threading.Thread(target=self.run_one, args=(connection,), daemon=True).start()

    def run_one(self, connection):
        try:
            self.behaviour(connection, self)
        except OSError:
            pass

    def read(self, connection, until=None, seconds=2.0):
        """Reads from the client until `until` (bytes) is among what came,
        or `seconds` pass; returns what came in this call."""
        got = bytearray()
        connection.settimeout(0.05)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if until is not None and until in got:
                break
            try:
                chunk = connection.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                break
            got += chunk
            with self.lock:
                self.received += chunk
        return bytes(got)

    @staticmethod
    def send_pieces(connection, data, piece=1, gap=0.002):
        """Sends data in TCP segments of `piece` bytes, `gap` seconds apart."""
        for at in range(0, len(data), piece):
            connection.sendall(data[at:at + piece])
            time.sleep(gap)

    def close(self):
        self.stopping = True
        self.listener.close()
        with self.lock:
            for client in self.clients:
                try:
                    client.close()
                except OSError:
                    pass
        self.thread.join(timeout=5)

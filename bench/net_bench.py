"""The network lines' benchmark: exchanges through Debian's ser2net in
RFC 2217 mode on loopback, in front of torviq-sim on a pty, at 9600 and
115200 baud, interleaved in one run (blocks of 10 exchanges per client, in
turn, over several rounds):
  ours      libtorviq_dll.so through TORVIQ_COM<n>=rfc2217://...
  pyserial  Debian's python3-serial rfc2217:// client (?ign_set_control)
  floor     a raw socket that writes the request and reads the reply (the
            Telnet set-up done once, outside the timing)
Figures only: nothing is asserted. Each client connects for its block and
closes after it (ser2net serves one client at a time); connecting is not
timed.
With --bench torviq_bench: then --devices servers `torviq-sim --rfc2217
127.0.0.1:0 --pace`, each named by a TORVIQ_COM<n> of its own, for the
benchmark's library-only runs: the heap allocations per call on the first,
and the many-device run (one thread per device) against one device alone.

    net_bench.py --library libtorviq_dll.so --sim torviq-sim --work DIR
                 [--calls N] [--rounds R] [--bench torviq_bench --devices D]
"""
import argparse
import ctypes
import os
import socket
import statistics
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "network"))
import net_servers as ns  # noqa: E402

COM = 250
FIRST_COM = 231  # the many-device run's, up to COM255
BLOCK = 10


def frame(address, command, payload=b""):
    body = bytes([0xA5, address, len(payload) + 6, command]) + payload
    return body + bytes([(sum(body) + 0x24) & 0xFF, 0x24])


# name, request, reply length, library call
COMMANDS = [
    ("GetDeviceDI", frame(3, 0x21), 8),
    ("GetDeviceInfo", frame(3, 0x00), 15),
    ("ReadDeviceAD 0-7", frame(3, 0x60, bytes([0, 7])), 8 + 2 * 8 - 2),
]


class Ours:
    name = "ours"

    def __init__(self, library, address, rate):
        self.dll = library
        os.environ[f"TORVIQ_COM{COM}"] = address
        self.device = self.dll.TORVIQ_CreateDevice(COM)
        if self.dll.TORVIQ_InitDevice(self.device, rate, 0, 1000) != 1:
            raise RuntimeError(f"InitDevice failed on {address}")
        self.states = (ctypes.c_ubyte * 16)()
        self.info = (ctypes.c_int * 7)()
        self.values = (ctypes.c_int * 8)()

    def exchange(self, command):
        if command == "GetDeviceDI":
            result = self.dll.TORVIQ_GetDeviceDI(self.device, 3, self.states)
        elif command == "GetDeviceInfo":
            result = self.dll.TORVIQ_GetDeviceInfo(self.device, 3, self.info)
        else:
            result = self.dll.TORVIQ_ReadDeviceAD(self.device, 3, self.values, 0, 0, 7)
        if result != 1:
            raise RuntimeError(f"{command}: result {result}")

    def close(self):
        self.dll.TORVIQ_ReleaseDevice(self.device)


class PySerial:
    name = "pyserial"

    def __init__(self, address, rate):
        import serial
        self.port = serial.serial_for_url(address + "?ign_set_control", baudrate=rate,
                                          timeout=1)

    def exchange(self, command):
        request, length = REQUESTS[command]
        # No reset_input_buffer: over RFC 2217 it is a PURGE-DATA round trip
        # of its own, which neither other client makes.
        self.port.write(request)
        if len(self.port.read(length)) != length:
            raise RuntimeError(f"pyserial {command}: short reply")

    def close(self):
        self.port.close()


class Floor:
    name = "floor"

    def __init__(self, address, rate):
        host, port = address[len("rfc2217://"):].rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.sendall(bytes([ns.IAC, ns.WILL, ns.BINARY, ns.IAC, ns.DO, ns.BINARY,
                                 ns.IAC, ns.WILL, ns.COM_PORT]) + ns.sub(1, *rate.to_bytes(4, "big")))
        got = b""
        deadline = time.monotonic() + 3
        while ns.rate_ack(rate) not in got and time.monotonic() < deadline:
            got += self.sock.recv(4096)
        time.sleep(0.05)
        self.sock.setblocking(False)
        try:
            while self.sock.recv(4096):
                pass
        except BlockingIOError:
            pass
        self.sock.setblocking(True)

    def exchange(self, command):
        request, length = REQUESTS[command]
        self.sock.sendall(request.replace(b"\xff", b"\xff\xff"))
        got = b""
        while len(got.replace(b"\xff\xff", b"\xff")) < length:
            got += self.sock.recv(4096)

    def close(self):
        self.sock.close()


REQUESTS = {name: (request, length) for name, request, length in COMMANDS}


def run_on_servers(args):
    """The library-only runs of torviq_bench on network simulators of their own."""
    sims = []
    ports = range(FIRST_COM, FIRST_COM + args.devices)
    environment = dict(os.environ)
    try:
        for n in ports:
            sims.append(ns.Simulator(args.sim, ["--rfc2217", f"{ns.LOOPBACK}:0", "--pace"],
                                     os.path.join(args.work, f"sim{n}.log")))
            environment[f"TORVIQ_COM{n}"] = sims[-1].address
        print(f"\nnet_bench: torviq_bench on {args.devices} torviq-sim --rfc2217 servers"
              f" on loopback, paced, COM{FIRST_COM}-COM{FIRST_COM + args.devices - 1}",
              flush=True)
        status = 0
        for extra in (["--calls", str(args.calls), "--rounds", str(args.rounds)],
                      ["--devices", str(args.devices)]):
            status |= subprocess.call([args.bench, "--port", str(FIRST_COM), "--library-only"]
                                      + extra, env=environment)
        return status
    finally:
        for sim in sims:
            sim.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--bench")
    parser.add_argument("--devices", type=int, default=16)
    args = parser.parse_args()
    if not 0 <= args.devices <= 256 - FIRST_COM:
        parser.error(f"--devices: 0 to {256 - FIRST_COM}")
    os.makedirs(args.work, exist_ok=True)
    library = ctypes.CDLL(args.library)
    library.TORVIQ_CreateDevice.restype = ctypes.c_void_p
    library.TORVIQ_CreateDevice.argtypes = [ctypes.c_int]
    for name in ("TORVIQ_InitDevice", "TORVIQ_GetDeviceDI", "TORVIQ_GetDeviceInfo",
                 "TORVIQ_ReadDeviceAD", "TORVIQ_ReleaseDevice"):
        getattr(library, name).argtypes = None
    library.TORVIQ_InitDevice.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 3
    library.TORVIQ_GetDeviceDI.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
    library.TORVIQ_GetDeviceInfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
    library.TORVIQ_ReadDeviceAD.argtypes = [ctypes.c_void_p] + [ctypes.c_int] + [
        ctypes.c_void_p] + [ctypes.c_int] * 3
    library.TORVIQ_ReleaseDevice.argtypes = [ctypes.c_void_p]

    link = os.path.join(args.work, "line")
    if os.path.lexists(link):
        os.unlink(link)
    sim = ns.Simulator(args.sim, [], os.path.join(args.work, "sim.log"), link=link)
    port = ns.free_port()
    server = ns.Ser2net(args.work, [("line", "rfc2217", port, link)])
    address = f"rfc2217://{ns.LOOPBACK}:{port}"
    blocks = max(1, args.calls // BLOCK // args.rounds)
    rows = []
    try:
        for rate in (9600, 115200):
            for command, _, _ in COMMANDS:
                samples = {"ours": [], "pyserial": [], "floor": []}
                cpu = {"ours": 0.0, "pyserial": 0.0, "floor": 0.0}
                for _ in range(args.rounds):
                    for make in (lambda: Ours(library, address, rate),
                                 lambda: PySerial(address, rate), lambda: Floor(address, rate)):
                        client = make()
                        try:
                            client.exchange(command)  # warm: the first after connecting
                            for _ in range(blocks * BLOCK):
                                cpu_start = time.process_time()
                                start = time.perf_counter()
                                client.exchange(command)
                                samples[client.name].append(time.perf_counter() - start)
                                cpu[client.name] += time.process_time() - cpu_start
                        finally:
                            client.close()
                        time.sleep(0.02)  # ser2net takes the next client once the last is gone
                median = {name: statistics.median(values) * 1e3 for name, values in samples.items()}
                cpu_us = {name: cpu[name] / len(samples[name]) * 1e6 for name in cpu}
                rows.append((rate, command, median, cpu_us, len(samples["ours"])))
    finally:
        server.close()
        sim.stop()
        os.environ.pop(f"TORVIQ_COM{COM}", None)

    print(f"net_bench: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {os.cpu_count()} CPUs,"
          " ser2net RFC 2217 on loopback, torviq-sim unpaced on a pty")
    print("| rate | command | ours ms | pyserial ms | floor ms | ours/floor | ours/pyserial |"
          " CPU us ours | CPU us floor | CPU ours/floor | exchanges each |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for rate, command, median, cpu_us, count in rows:
        print(f"| {rate} | {command} | {median['ours']:.2f} | {median['pyserial']:.2f} |"
              f" {median['floor']:.2f} | {median['ours'] / median['floor']:.3f} |"
              f" {median['ours'] / median['pyserial']:.3f} | {cpu_us['ours']:.0f} |"
              f" {cpu_us['floor']:.0f} | {cpu_us['ours'] / cpu_us['floor']:.2f} | {count} |")
    if args.bench and args.devices > 0:
        return run_on_servers(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())

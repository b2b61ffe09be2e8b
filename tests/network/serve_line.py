"""Runs a command against a network line on loopback and ends the servers
it started: torviq-sim serving the network itself, or torviq-sim on a pty
behind Debian's ser2net, raw or RFC 2217. COM N is named to the library by
TORVIQ_COM<N> in the command's environment (Wine passes it on).

    serve_line.py --sim TORVIQ_SIM --mode MODE --com N --work DIR
                  [--sim-arg ARG ...] -- COMMAND...

MODE: sim-rfc2217, sim-tcp, ser2net-rfc2217, ser2net-tcp. The command's
exit status is this program's; 1 when a server did not start.
"""
import argparse
import os
import subprocess
import sys

import net_servers as ns


def stop_all(servers):
    for server in reversed(servers):
        if isinstance(server, ns.Simulator):
            server.stop()
        else:
            server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--mode", required=True,
                        choices=["sim-rfc2217", "sim-tcp", "ser2net-rfc2217", "ser2net-tcp"])
    parser.add_argument("--com", type=int, required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sim-arg", action="append", default=[])
    parser.add_argument("--run-limit", type=float, default=None,
                        help="seconds the command may take before it is killed")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command after --")
    os.makedirs(args.work, exist_ok=True)

    servers = []
    try:
        if args.mode.startswith("sim-"):
            scheme = args.mode[len("sim-"):]
            sim = ns.Simulator(args.sim, [f"--{scheme}", "0"] + args.sim_arg,
                               os.path.join(args.work, "sim.log"))
            servers.append(sim)
            address = sim.address
        else:
            mode = args.mode[len("ser2net-"):]
            link = os.path.join(args.work, "line")
            if os.path.lexists(link):
                os.unlink(link)
            sim = ns.Simulator(args.sim, args.sim_arg, os.path.join(args.work, "sim.log"),
                               link=link)
            servers.append(sim)
            port = ns.free_port()
            servers.append(ns.Ser2net(args.work, [("line", "rfc2217" if mode == "rfc2217"
                                                   else "raw", port, link)]))
            address = f"{'rfc2217' if mode == 'rfc2217' else 'tcp'}://{ns.LOOPBACK}:{port}"
    except (RuntimeError, OSError) as error:
        print(f"serve_line.py: {error}", file=sys.stderr)
        stop_all(servers)
        return 1

    environment = dict(os.environ)
    environment[f"TORVIQ_COM{args.com}"] = address
    print(f"serve_line.py: COM{args.com} is {address}", flush=True)
    try:
        status = subprocess.run(command, env=environment, timeout=args.run_limit).returncode
    except subprocess.TimeoutExpired:
        print("serve_line.py: the command ran past its limit", file=sys.stderr)
        status = 1
    finally:
        stop_all(servers)
        with open(os.path.join(args.work, "sim.log")) as log:
            tail = log.read().splitlines()[-40:]
        print("--- the simulator's log (last lines) ---")
        print("\n".join(tail))
    return status


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Sends random and mutated messages to a listening controller and terminal of the network link for a while.

Both ends run as netctrl_node processes (built with the tests) that register this script's host as their peer.
The script throws random bytes, damaged and oversized messages, half messages and silent connections at their
ports, and every few seconds checks that a good message still gets through to each. It fails when a node dies,
stops answering or does not stop cleanly at the end. Run by hand, not by CI:

    tools/netctrl_fuzz.py                      # ten minutes, against build/bin/netctrl_node
    tools/netctrl_fuzz.py --seconds 60 --node build-asan/bin/netctrl_node --seed 7
"""

import argparse
import os
import queue
import random
import socket
import struct
import subprocess
import sys
import threading
import time

HOST = "127.0.0.1"
EXT = 5  # the ext number both nodes register this script under
TAGS = {1: "A", 2: "mx_var_B", 3: "", 4: "C" * 64}


def free_port():
    with socket.socket() as tcp, socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
        tcp.bind((HOST, 0))
        port = tcp.getsockname()[1]
        udp.bind(("", port))
        return port


def header(kind, ext, length, name=b"", name_length=None):
    block = bytearray(64)
    struct.pack_into("<II", block, 0, ((ext << 8) + kind) & 0xFFFFFFFF, length & 0xFFFFFFFF)
    block[8:22] = time.strftime("%Y%m%d%H%M%S").encode()
    block[22] = len(name) if name_length is None else name_length & 0xFF
    block[23:23 + min(len(name), 40)] = name[:40]
    return bytes(block)


def record(tag, f1=0.0, f2=0.0, i1=0, i2=0):
    return tag.encode()[:64].ljust(64, b"\0") + struct.pack("<ffii", f1, f2, i1, i2)


class Node:
    """A netctrl_node process; its output is read all the time so that it never blocks on a full pipe."""

    def __init__(self, path, role, ports):
        port_a, port_b, port_c = ports
        self.role = role
        self.process = subprocess.Popen(
            [path, role, "%s/%d" % (HOST, EXT), str(port_c), str(port_a), str(port_b), str(EXT)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.events = 0
        threading.Thread(target=self._read, daemon=True).start()
        if self.next_line(20) != "ready":
            raise SystemExit("%s did not start" % role)
        for tag_id, name in TAGS.items():
            self.command("tag %d %s" % (tag_id, name if name else "mx_var_"))

    def _read(self):
        for line in self.process.stdout:
            self.events += 1
            line = line.rstrip("\n")
            # Pictures and variables from the fuzzer are many; only what the checks look for is kept.
            if line.startswith(("ready", "stopped", "var")) and len(line) < 4096:
                self.lines.put(line)
        self.lines.put(None)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def next_line(self, within):
        try:
            return self.lines.get(timeout=within)
        except queue.Empty:
            return None

    def wait_for(self, text, within):
        until = time.monotonic() + within
        while time.monotonic() < until:
            line = self.next_line(max(until - time.monotonic(), 0.01))
            if line is None and self.process.poll() is not None:
                return False
            if line is not None and text in line:
                return True
        return False

    def alive(self):
        return self.process.poll() is None


def mutate(rng, message):
    data = bytearray(message)
    for _ in range(rng.randint(1, 8)):
        action = rng.randrange(6)
        if action == 0 and data:
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
        elif action == 1 and data:
            del data[rng.randrange(len(data)):]
        elif action == 2:
            data += bytes(rng.randrange(256) for _ in range(rng.randint(1, 300)))
        elif action == 3 and len(data) >= 8:
            struct.pack_into("<i", data, 4, rng.choice([0, -1, 1, 79, 80, 81, 150, 160, 0x9FFFFF, 0xA00000,
                                                         0x7FFFFFFF, -0x80000000, rng.randint(-10 ** 6, 10 ** 7)]))
        elif action == 4 and len(data) >= 23:
            data[22] = rng.choice([0, 1, 40, 41, 255])
        elif action == 5 and len(data) >= 4:
            struct.pack_into("<i", data, 0, (rng.choice([EXT, 0, 1, -1, rng.randint(-2 ** 23, 2 ** 23)]) << 8) +
                             rng.choice([0, 1, 2, 3, 4, 255]))
    return bytes(data)


def well_formed(rng):
    kind = rng.choice([1, 1, 3, 4])
    if kind == 1:
        records = b"".join(record(rng.choice(list(TAGS.values()) + ["nope", "mx_var_A", "*"]),
                                  rng.choice([0.0, 1.5, float("nan"), float("inf"), -1e38]),
                                  rng.random(), rng.randint(-9, 9), rng.randint(-9, 9))
                           for _ in range(rng.choice([1, 2, 17, 18, 100, 150])))
        return header(1, EXT, len(records)) + records
    if kind == 4:
        tag = rng.choice(["A", "x" * 71, "y" * 72, "z" * 90, "171"]).encode()
        body = bytearray(tag[:80].ljust(80, b"\0"))
        struct.pack_into("<i", body, 72, rng.randint(-5, 5))
        return header(4, EXT, 80) + bytes(body)
    picture = bytes(rng.randrange(256) for _ in range(rng.randint(1, 3000)))
    if rng.random() < 0.3:
        picture = b"\x89PNG\r\n\x1a\n" + picture
    return header(3, EXT, len(picture), b"name"[:rng.randint(0, 4)]) + picture


def send_tcp(port, data, linger=0.0):
    try:
        with socket.create_connection((HOST, port), timeout=5) as connection:
            connection.sendall(data)
            if linger:
                time.sleep(linger)
    except OSError:
        pass


def send_udp(port, data):
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            sender.sendto(data[:65000], (HOST, port))
    except OSError:
        pass


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--node", default=os.path.join(top, "build", "bin", "netctrl_node"))
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    arguments = parser.parse_args()
    rng = random.Random(arguments.seed)
    print("netctrl_fuzz: seed %d, %g s" % (arguments.seed, arguments.seconds), flush=True)

    ports = (free_port(), free_port(), free_port())
    controller = Node(arguments.node, "controller", ports)
    terminal = Node(arguments.node, "terminal", ports)
    targets = [("controller tcp", "tcp", ports[0]), ("controller udp", "udp", ports[1]), ("terminal tcp", "tcp", ports[2])]
    time.sleep(0.5)

    silent = []  # connections left open without a word, closed later
    sent = 0
    checks = 0
    marker = 0
    start = time.monotonic()
    next_check = start
    while time.monotonic() - start < arguments.seconds:
        if time.monotonic() >= next_check:
            # A good message still gets through to each node (a picture or a request on the way may hold a
            # worker for its idle bound, so the check is patient).
            for node, transport, port in ((controller, "udp", ports[1]), (controller, "tcp", ports[0]),
                                          (terminal, "tcp", ports[2])):
                marker = marker % 1000000 + 1000
                message = header(1, EXT, 80) + record("A", 0.0, 0.0, marker, 0)
                (send_udp if transport == "udp" else send_tcp)(port, message)
                if not node.wait_for(":%d:0" % marker, 30):
                    print("netctrl_fuzz: the %s stopped answering on %s (seed %d)" % (node.role, transport,
                                                                                    arguments.seed))
                    return 1
                checks += 1
            next_check = time.monotonic() + 2
        name, transport, port = rng.choice(targets)
        choice = rng.random()
        if choice < 0.3:
            data = bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 30, 63, 64, 65, 144, 1500, 1501, 5000])))
        elif choice < 0.6:
            data = mutate(rng, well_formed(rng))
        elif choice < 0.8:
            data = well_formed(rng)
        elif choice < 0.9 and transport == "tcp":
            # A half message, or a header promising far more than comes.
            data = well_formed(rng)
            data = data[:rng.randint(0, len(data) - 1)] if rng.random() < 0.5 else header(3, EXT, 0x9FFFFF)
            try:
                connection = socket.create_connection((HOST, port), timeout=5)
                connection.sendall(data)
                silent.append((time.monotonic() + rng.uniform(0, 8), connection))
            except OSError:
                pass
            data = None
        else:
            data = header(1, rng.choice([EXT, 0, 1, 6]), 80) + record("A", 1.0)
        if data is not None:
            (send_udp if transport == "udp" else send_tcp)(port, data)
        sent += 1
        now = time.monotonic()
        for entry in [e for e in silent if e[0] <= now or len(silent) > 20]:
            entry[1].close()
            silent.remove(entry)
        if not controller.alive() or not terminal.alive():
            print("netctrl_fuzz: a node died (seed %d)" % arguments.seed)
            return 1

    for _, connection in silent:
        connection.close()
    result = 0
    for node in (controller, terminal):
        node.command("quit")
        if not node.wait_for("stopped", 20):
            print("netctrl_fuzz: the %s did not stop" % node.role)
            result = 1
        try:
            code = node.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            node.process.kill()
            code = "none"
        if code != 0:
            print("netctrl_fuzz: the %s ended with %s" % (node.role, code))
            result = 1
    print("netctrl_fuzz: %d messages and connections sent, %d liveness checks, %d + %d lines from the nodes, %s"
          % (sent, checks, controller.events, terminal.events, "passed" if result == 0 else "FAILED"), flush=True)
    return result


if __name__ == "__main__":
    sys.exit(main())

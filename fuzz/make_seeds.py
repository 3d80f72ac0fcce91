#!/usr/bin/env python3
"""Captures seed inputs for the fuzz targets from the unit simulator's real
traffic: state datagrams, "/dinfo" and "/info" answers and discovery answers,
with the simulator's faults switched on one at a time.

Run it inside scripts/netjail (scripts/fuzz.sh --seeds does):
    scripts/netjail python3 fuzz/make_seeds.py UNIT_SIM_BINARY OUT_FOLDER
It writes OUT_FOLDER/{fuzz_feedback,fuzz_device_pages,fuzz_discovery}/NAME.
The chunk and preset seeds come from the plug-in itself (see fuzz.sh).
"""
import os
import socket
import subprocess
import sys
import time

SIM, OUT = sys.argv[1], sys.argv[2]
UNIT, SERIAL = "127.0.0.2", "1000000002"
OTHER, OTHER_SERIAL = "127.0.0.3", "1000000003"
CLIENT = "127.0.0.1"
STREAM_PORT = 9000


def write(target, name, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


class Sim:
    def __init__(self, *args):
        self.proc = subprocess.Popen(
            [SIM, "--unit", f"{UNIT},{SERIAL}", "--unit", f"{OTHER},{OTHER_SERIAL},OTHERUNIT",
             "--control", "127.0.0.1:0", "--target", CLIENT, "--stream-port", str(STREAM_PORT),
             "--rate", "50", "--paused", *args],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY"):
            raise SystemExit(f"unit-sim did not start: {line!r}")
        host, port = line.split("control=")[1].split()[0].rsplit(":", 1)
        self.control = socket.create_connection((host, int(port)), timeout=5)
        self.replies = self.control.makefile("r")

    def command(self, text):
        self.control.sendall((text + "\n").encode())
        return self.replies.readline().strip()

    def close(self):
        try:
            self.command("quit")
        except OSError:
            pass
        self.proc.wait(timeout=10)


def http(page, address=UNIT):
    """The plug-in's own request form, the whole answer until the unit closes."""
    s = socket.create_connection((address, 80), timeout=2)
    s.sendall(f"GET {page} HTTP/1.1\r\nHost: {address}\r\nConnection: keep-alive\r\n\r\n".encode())
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except socket.timeout:
        pass
    s.close()
    return data


def discovery(targets):
    """The plug-in's query from port 4028; every answer with its sender."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", 4028))
    for t in targets:
        s.sendto(b"Ciao Mac ist hier", (t, 4029))
    s.settimeout(0.5)
    answers = []
    try:
        while True:
            data, sender = s.recvfrom(512)
            answers.append((data, sender[0]))
    except socket.timeout:
        pass
    s.close()
    return answers


def datagrams(sim, count=2):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((CLIENT, STREAM_PORT))
    s.settimeout(2)
    sim.command(f"@{UNIT} resume")
    got = []
    try:
        while len(got) < count:
            data, sender = s.recvfrom(65536)
            if sender[0] == UNIT:
                got.append(data)
    except socket.timeout:
        pass
    sim.command(f"@{UNIT} pause")
    s.close()
    return got


def discovery_input(flags, answers):
    """fuzz_discovery's layout: flags byte, then sender byte + answer, 0xFF between."""
    parts = []
    for data, sender in answers:
        parts.append(bytes([int(sender.split(".")[-1]) - 2 & 3]) + data[:512].replace(b"\xff", b""))
    return bytes([flags]) + b"\xff".join(parts)


def main():
    # Pages and discovery, plain and with each page fault.
    for fault in [None, "short", "short 199", "404", "info500", "noport", "split 3 10"]:
        sim = Sim(*(["--fault", fault.replace(" ", "=", 1).replace(" ", ",")] if fault else []))
        tag = "plain" if fault is None else fault.replace(" ", "-")
        write("fuzz_device_pages", f"dinfo-{tag}", http("/dinfo"))
        write("fuzz_device_pages", f"info-{tag}", http("/info"))
        if fault is None:
            write("fuzz_device_pages", "index", http("/"))
            write("fuzz_device_pages", "notfound", http("/nothing"))
            write("fuzz_device_pages", "dinfo-other-unit", http("/dinfo", OTHER))
            answers = discovery([UNIT, OTHER])
            for flags in range(4):
                write("fuzz_discovery", f"two-units-flags{flags}", discovery_input(flags, answers))
            write("fuzz_discovery", "one-unit", discovery_input(0, discovery([UNIT])))
            write("fuzz_discovery", "repeated", discovery_input(1, discovery([UNIT, UNIT, OTHER])))
        sim.close()

    # State datagrams: the normal form at a few states, then each stream fault.
    sim = Sim()
    write("fuzz_feedback", "start", datagrams(sim, 1)[0])
    for i, (entry, value, override) in enumerate([(1, 128, 1), (3, 255, 0), (0, 1, 1), (12, 1, 1), (9, 0.5, 1)]):
        sim.command(f"@{UNIT} set {entry} {value} {override}")
        sim.command(f"@{UNIT} meter {i * 17 - 20}")
        write("fuzz_feedback", f"state-{i}", datagrams(sim, 1)[0])
    sim.command(f"@{UNIT} brightness 0.9")
    write("fuzz_feedback", "brightness", datagrams(sim, 1)[0])
    for fault in ["nobrackets", "badjson", "nonarray", "nonarray 0", "nonarray 13", "oversize 700"]:
        sim.command(f"@{UNIT} fault {fault}")
        write("fuzz_feedback", "fault-" + fault.replace(" ", "-"), datagrams(sim, 1)[0])
        sim.command(f"@{UNIT} fault clear")
    sim.close()


main()

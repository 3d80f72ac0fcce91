#!/usr/bin/env python3
"""Captures seed inputs for the fuzz targets from the unit simulator's real
traffic: state datagrams, "/dinfo" and "/info" answers and discovery answers,
with the simulator's faults switched on one at a time.

Run it inside scripts/netjail (scripts/fuzz.sh --seeds does):
    scripts/netjail python3 fuzz/make_seeds.py UNIT_SIM_BINARY OUT_FOLDER
It writes OUT_FOLDER/{fuzz_feedback,fuzz_device_pages,fuzz_discovery}/NAME.
The chunk and preset seeds come from the plug-in itself, the picture seeds
(small stills and knobs) from the picture codec's own encoder: fuzz_chunk,
fuzz_preset and fuzz_pictures write them when VARDO_FUZZ_WRITE_SEEDS names a
folder (see fuzz.sh).

It also writes the nested-text seeds, which need no simulator: deeply nested
JSON and XML at the largest size each input can have, so the fuzzers start
at the parsers' nesting guard (maxOutsideNesting in qel_debug's Utf8Text.h)
instead of having to grow there. Those alone:
    python3 fuzz/make_seeds.py --nested OUT_FOLDER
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


LARGEST_DATAGRAM = 65507   # the largest UDP payload over IPv4
LARGEST_DOCUMENT = 1 << 20  # a chunk or preset file: far above any the plug-in writes
NESTING_LIMIT = 32          # maxOutsideNesting


def padded(head, middle, tail, size):
    """head + middle + tail, with spaces after head to make it `size` bytes."""
    return head + b" " * (size - len(head) - len(middle) - len(tail)) + middle + tail


def chunk(xml, size=None):
    """A host chunk as QELDevice writes it: "VC2!", the length with its NUL, the text."""
    if size is not None:
        xml = xml + b" " * (size - 9 - len(xml))
    return b"VC2!" + (len(xml) + 1).to_bytes(4, "little") + xml + b"\0"


def nested_seeds():
    # Datagrams: the largest one, all nesting, where the receiver cuts the
    # knobs document; then nesting one level past the limit, once in each
    # document, for mutations to step across it.
    tail = b', "comp": 0}'
    levels = (LARGEST_DATAGRAM - len(b'{"knobs":') - len(tail)) // 2
    write("fuzz_feedback", "nested-largest",
          padded(b'{"knobs":', b"[" * levels + b"]" * levels, tail, LARGEST_DATAGRAM))
    deep = b"[" * (NESTING_LIMIT - 1) + b"0, 0, 1, 0, 0" + b"]" * (NESTING_LIMIT - 1)
    write("fuzz_feedback", "nested-past-limit-knobs", b'{"knobs": [' + deep + b'], "comp": 0}')
    write("fuzz_feedback", "nested-past-limit-comp",
          b'{"knobs": [[0, 0, 1, 0, 0]], "comp": ' + b"[" * NESTING_LIMIT + b"0" + b"]" * NESTING_LIMIT + b"}")

    # Chunks and presets: a plug-in document holding the largest nesting of
    # elements, and one whose stored knob text is nested JSON.
    head = b'<?xml version="1.0" encoding="UTF-8"?>\n<VARDORC DEVICE_NAME="VARDORC" PLUGIN_INIT="1">'
    foot = b"</VARDORC>"
    element, close = b"<PARAM id=\"0\" value=\"1.0\">", b"</PARAM>"
    levels = (LARGEST_DOCUMENT - 16 - len(head) - len(foot)) // (len(element) + len(close))
    elements = head + element * levels + close * levels + foot
    knobs = (b'{&quot;knobs&quot;: ' + b"[" * 20000 + b"]" * 20000 + b'}&quot;')
    knob_text = (b'<?xml version="1.0" encoding="UTF-8"?>\n<VARDORC DEVICE_NAME="VARDORC" DEVICE_IP="127.0.0.2" '
                 b'PLUGIN_INIT="1" UDP_JSON_DATA_KNOBS="' + knobs + b'"/>')
    write("fuzz_chunk", "nested-elements", chunk(elements, LARGEST_DOCUMENT))
    write("fuzz_chunk", "nested-knob-text", chunk(knob_text))
    write("fuzz_preset", "nested-elements", elements)
    write("fuzz_preset", "nested-knob-text", knob_text)


def main():
    nested_seeds()
    if SIM == "--nested":
        return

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

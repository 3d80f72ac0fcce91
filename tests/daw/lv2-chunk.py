#!/usr/bin/env python3
"""The plug-in's chunk in a saved LV2 state: the framework stores what
getStateInformation gives, in its own base64 text, under <URI>:StateString.
Decoded, it is the chunk a VST2 or VST3 host keeps. Prints the unit controls
it holds and the unit it is bound to; fails when the newest state.ttl under
PATH holds no such chunk, or (with --expect) other values.

    lv2-chunk.py PATH [--expect ID=VALUE,...]"""

import pathlib
import re
import sys

TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode(text):  # the framework's MemoryBlock::fromBase64Encoding
    size, chars = text.split(".", 1)
    bits = sum(TABLE.index(c) << (6 * i) for i, c in enumerate(chars))
    return (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def main():
    root = pathlib.Path(sys.argv[1])
    expect = {}
    if len(sys.argv) == 4 and sys.argv[2] == "--expect":
        expect = {int(k): float(v) for k, v in (pair.split("=") for pair in sys.argv[3].split(","))}
    # The newest state: a host may keep one folder per save that changed it.
    saves = sorted([root] if root.is_file() else root.rglob("state.ttl"), key=lambda ttl: ttl.stat().st_mtime_ns)
    states = [m.group(1) for ttl in saves for m in [re.search(r':StateString>\s+"([^"]*)"', ttl.read_text())] if m]
    if not states:
        sys.exit(f"lv2-chunk: FAIL no LV2 state in {root}")
    chunk = decode(states[-1])
    params = {int(re.search(rb"\d+", k).group()): float(v)
              for k, v in re.findall(rb'<PARAM id="([^"]*)" value="([^"]*)"', chunk)}
    if chunk[:4] != b"VC2!" or sorted(params) != list(range(13)):
        sys.exit(f"lv2-chunk: FAIL the LV2 state is no host chunk: {chunk[:60]!r}")
    serial = re.search(rb'SERIAL="([^"]*)"', chunk)
    address = re.search(rb'LAST_DEVICE_IP="([^"]*)"', chunk)
    print("lv2-chunk: the state is the host chunk (%d bytes), unit controls %s, unit %s at %s" % (
        len(chunk), " ".join(f"{k}={params[k]:g}" for k in sorted(params)),
        serial.group(1).decode() if serial else "-", address.group(1).decode() if address else "-"))
    wrong = {k: params[k] for k, v in expect.items() if abs(params[k] - v) > 0.01}
    if wrong:
        sys.exit(f"lv2-chunk: FAIL controls {wrong} in the state, expected {expect}")


if __name__ == "__main__":
    main()

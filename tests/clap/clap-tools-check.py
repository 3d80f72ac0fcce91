#!/usr/bin/env python3
"""The built CLAP as two hosts of others read it, each from the test's own
copy with a throw-away home. Run inside scripts/netjail, as every test is
(both load the plug-in, which searches the network for the unit).

    clap-tools-check.py info CLAP ID CLAP_INFO
        clap-info (built from ../shared/third_party): the descriptor (id,
        name, features), the 13 parameters with names, ranges and defaults,
        one stereo input and one stereo output.
    clap-tools-check.py qtractor CLAP ID
        qtractor's plug-in scanner (Debian's qtractor), driven as qtractor
        drives it: "CLAP:<file>" on its input, one line per plug-in found.

Exit 77 (skipped) when the tool is not there."""

import glob
import json
import os
import pathlib
import runpy
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
# The host parameters in host order, (name, maximum), shared with the LV2 check.
PARAMETERS = runpy.run_path(str(HERE.parent / "daw" / "lv2-check.py"))["PARAMETERS"]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"clap-check: FAIL {message}")
    return condition


def run(args, work, **kwargs):
    env = dict(os.environ, HOME=work, QT_QPA_PLATFORM="offscreen")
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=60, **kwargs)


def clap_info(copy, clap_id, work, tool):
    if not os.access(tool, os.X_OK):
        print(f"clap-check: clap-info not built ({tool}); skipped")
        return 77
    done = run([tool, str(copy)], work)
    if not check(done.returncode == 0, f"clap-info exited {done.returncode}: {done.stderr.strip()}"):
        return 1
    info = json.loads(done.stdout)
    check(info.get("plugin_count") == 1, f"plugin_count {info.get('plugin_count')}, not 1")
    plugin = info["plugins"][0]
    descriptor = plugin["descriptor"]
    print("clap-check: clap-info descriptor " + json.dumps(descriptor, sort_keys=True))
    check(descriptor["id"] == clap_id, f"id {descriptor['id']!r}, not {clap_id!r}")
    check(descriptor["name"] == "Vardo RC", f"name {descriptor['name']!r}")
    check(descriptor["vendor"] == "Morvane", f"vendor {descriptor['vendor']!r}")
    check(sorted(descriptor["features"]) == ["audio-effect", "stereo"], f"features {descriptor['features']}")

    extensions = plugin["extensions"]
    params = extensions["clap.params"]
    found = [(p["name"], p["values"]["min"], p["values"]["max"], p["values"]["default"]) for p in params["param-info"]]
    expected = [(name, 0.0, float(maximum), 0.0) for name, maximum in PARAMETERS]
    check(found == expected, f"parameters {found}, expected {expected}")
    print(f"clap-check: clap-info {params['param-count']} parameters: "
          + ", ".join(f"{name} {low:g}..{high:g}" for name, low, high, _ in found))

    ports = extensions["clap.audio-ports"]
    for side in ("input", "output"):
        listed = ports.get(f"{side}-ports", [])
        shape = [(p["channel-count"], p["port-type"], "CLAP_AUDIO_PORT_IS_MAIN" in p["flags"]["fields"]) for p in listed]
        check(shape == [(2, "stereo", True)], f"{side} ports {shape}, not one main stereo port")
    print(f"clap-check: clap-info ports: {ports['input-port-count']} in, {ports['output-port-count']} out, stereo")
    implemented = sorted(name for name, ext in extensions.items() if ext.get("implemented"))
    check("clap.state" in implemented, "no state extension")
    print("clap-check: clap-info extensions " + " ".join(implemented))
    return 0


def qtractor(copy, work):
    scanners = sorted(glob.glob("/usr/lib/*/qtractor/qtractor_plugin_scan"))
    if not scanners:
        print("clap-check: qtractor's plug-in scanner not installed (Debian package qtractor); skipped")
        return 77
    done = run([scanners[0]], work, input=f"CLAP:{copy}\n")
    lines = [line for line in done.stdout.splitlines() if line.strip()]
    for line in lines:
        print(f"clap-check: qtractor_plugin_scan: {line}")
    check(done.returncode == 0, f"the scanner exited {done.returncode}: {done.stderr.strip()}")
    found = [line.split("|") for line in lines if line.startswith("CLAP|")]
    if check(len(found) == 1 and len(found[0]) == 9, f"{len(found)} CLAP lines, not one: {lines}"):
        kind, name, audio, midi, controls, flags, path, index, _ = found[0]
        check(name == "Vardo RC", f"named {name!r}")
        check((audio, midi, controls) == ("2:2", "0:0", f"{len(PARAMETERS)}:0"),
              f"audio {audio}, MIDI {midi}, controls {controls}, not 2:2, 0:0, {len(PARAMETERS)}:0")
        check(path == str(copy) and index == "0", f"file {path!r} index {index}")
    return 0


def main():
    mode, clap = sys.argv[1], pathlib.Path(sys.argv[2]).resolve()
    clap_id = sys.argv[3]
    with tempfile.TemporaryDirectory() as work:
        copy = pathlib.Path(work, "clap", clap.name)
        copy.parent.mkdir()
        shutil.copy2(clap, copy)
        if mode == "info":
            status = clap_info(copy, clap_id, work, sys.argv[4])
        elif mode == "qtractor":
            status = qtractor(copy, work)
        else:
            sys.exit(f"usage: {sys.argv[0]} info|qtractor CLAP ID [CLAP_INFO]")
    if status:
        return status
    if failures:
        print(f"clap-check: {len(failures)} check(s) failed")
        return 1
    print(f"clap-check: {mode}: {clap_id} as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())

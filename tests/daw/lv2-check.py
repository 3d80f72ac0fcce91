#!/usr/bin/env python3
"""The built LV2 bundle as lilv, the LV2 library most Linux hosts are built
on, reads it (Debian's lilv-utils: lv2ls, lv2info): found once under its URI,
stereo in and out, the editor as an X11 UI, and the 13 host parameters with
their names, ranges and defaults, each under a URI of its own. Run inside
scripts/netjail, as every test is.

    lv2-check.py BUNDLE URI

Exit 77 (skipped) when lilv-utils is not installed."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

# The host parameters in host order: name, maximum (knobs 0..255, switches 0/1); all default 0.
PARAMETERS = [
    ("Low Boost", 255), ("Low Freq", 255), ("High Freq", 255), ("Hi Boost", 255), ("Output", 255),
    ("Threshold", 255), ("Attack", 255), ("Release", 255), ("Ratio", 255),
    ("Bypass", 1), ("60 Hz", 1), ("120 Hz", 1), ("Routing", 1),
]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"lv2-check: FAIL {message}")
    return condition


def main():
    bundle, uri = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    if not shutil.which("lv2ls") or not shutil.which("lv2info"):
        print("lv2-check: lilv-utils not installed; skipped")
        return 77

    with tempfile.TemporaryDirectory() as work:
        # Only the test's own copy of the bundle on lilv's search path.
        shutil.copytree(bundle, pathlib.Path(work, "lv2", bundle.name))
        env = dict(os.environ, LV2_PATH=str(pathlib.Path(work, "lv2")), HOME=work)
        run = lambda *args: subprocess.run(args, env=env, capture_output=True, text=True, check=True).stdout

        listed = run("lv2ls").split()
        check(listed.count(uri) == 1, f"lv2ls lists {listed}, not {uri} once")

        info = run("lv2info", uri)
        ports = re.split(r"\n\tPort \d+:\n", info)[1:]
        kinds = [set(re.findall(r"lv2core#(AudioPort|InputPort|OutputPort)", p)) for p in ports]
        audio_in = sum(1 for k in kinds if {"AudioPort", "InputPort"} <= k)
        audio_out = sum(1 for k in kinds if {"AudioPort", "OutputPort"} <= k)
        check((audio_in, audio_out) == (2, 2), f"audio ports in/out {audio_in}/{audio_out}, not 2/2")
        check("Name:              Vardo RC" in info, "lv2info shows no name \"Vardo RC\"")
        # The editor, as an X11 UI in the plug-in's own binary.
        check(re.search(rf"UIs:\n\t\t{re.escape(uri)}:UI\n\t\t\tClass:  http://lv2plug.in/ns/extensions/ui#X11UI", info),
              "lv2info shows no X11 UI (the editor)")

        # The parameters a host may set, as lilv reports them (patch:writable).
        description = pathlib.Path(work, "plugin.ttl")
        run("lv2info", "-p", str(description), uri)
        writable = re.search(r"patch#writable>\s+(.*?)\s;", description.read_text(), re.S)
        writable = re.findall(r"<([^>]+)>", writable.group(1)) if writable else []
        check(len(set(writable)) == len(PARAMETERS),
              f"{len(set(writable))} distinct parameter URIs for {len(PARAMETERS)} parameters: {sorted(set(writable))}")

    # Each parameter's description as the bundle states it, in the order written (host order).
    dsp = (bundle / "dsp.ttl").read_text()
    described = re.findall(r"\n(plug:\S+)\n\ta lv2:Parameter ;\n\trdfs:label \"([^\"]*)\" ;(.*?) \.\n", dsp, re.S)
    check(len(described) == len(PARAMETERS), f"{len(described)} parameters described, not {len(PARAMETERS)}")
    for (iri, label, body), (name, maximum) in zip(described, PARAMETERS):
        number = lambda key: float(re.search(rf"lv2:{key} ([-0-9.e]+)", body).group(1))
        found = (label, number("minimum"), number("maximum"), number("default"))
        check(found == (name, 0, maximum, 0), f"{iri}: {found}, expected {(name, 0.0, float(maximum), 0.0)}")
        # LV2 carries a text per value only as scale points: the switches'
        # read Off/On; a knob's 25,501 steps have none (hosts print the number).
        points = re.findall(r'rdfs:label "([^"]*)" ;\s*rdf:value', body)
        check(points == (["Off", "On"] if maximum == 1 else []), f"{iri}: scale points {points}")

    if failures:
        print(f"lv2-check: {len(failures)} check(s) failed")
        return 1
    print(f"lv2-check: {uri}: 2 audio in, 2 out, {len(PARAMETERS)} parameters as the host sees them")
    return 0


if __name__ == "__main__":
    sys.exit(main())

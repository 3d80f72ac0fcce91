#!/usr/bin/env python3
"""Prints one Markdown table from the JSON files of Google Benchmark runs.

    bench-table.py RESULT.json [RESULT.json ...]
"""
import json
import sys

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def readable_time(value, unit):
    seconds = value * UNITS.get(unit, 1e-9)
    for name, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {name}"
    return f"{seconds / 1e-9:.3g} ns"


def readable_number(value):
    if abs(value) >= 1000:
        return f"{value:,.0f}"
    if value == int(value):
        return f"{int(value)}"
    return f"{value:.3g}"


STANDARD_KEYS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit", "aggregate_name",
    "aggregate_unit", "error_occurred", "error_message", "label",
}


def main(paths):
    rows = []
    failed = False
    for path in paths:
        with open(path, encoding="utf-8") as handle:
            report = json.load(handle)
        program = path.rsplit("/", 1)[-1].removesuffix(".json").removeprefix("vardo_bench_")
        for entry in report.get("benchmarks", []):
            if entry.get("run_type") == "aggregate":
                continue
            if entry.get("error_occurred"):
                failed = True
                rows.append((program, entry["name"], "ERROR", "", entry.get("error_message", "")))
                continue
            unit = entry.get("time_unit", "ns")
            counters = ", ".join(f"{key} {readable_number(value)}" for key, value in entry.items()
                                 if key not in STANDARD_KEYS and isinstance(value, (int, float)))
            rows.append((program, entry["name"], readable_time(entry["real_time"], unit),
                         readable_time(entry["cpu_time"], unit), counters))

    print("| Program | Benchmark | Wall time | CPU time | Figures |")
    print("|---|---|---:|---:|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    return 1 if failed or not rows else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env bash
# The bench command: builds every benchmark, runs each inside an isolated
# network namespace and prints one table of their figures.
#   scripts/bench.sh [google-benchmark flags, e.g. --benchmark_filter=knob]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh >&2
source scripts/build-env.sh

cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$VARDO_BUILD_DIR" >&2

results="$VARDO_BUILD_DIR/bench-results"
rm -rf "$results"
mkdir -p "$results"
for bench in "$VARDO_BUILD_DIR"/bench/vardo_bench_*; do
    [ -x "$bench" ] || continue
    name="$(basename "$bench")"
    echo "bench: running $name" >&2
    scripts/netjail "$bench" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@" >&2
done

echo "Benchmarks, $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -m)"
echo
python3 scripts/bench-table.py "$results"/*.json

#!/usr/bin/env bash
# How fast the plug-in meets its unit: first contact, a project restore, and
# the unit back after a power cycle (same or new address), in a two-namespace
# lab inside an isolated network namespace. Prints a table with the goals.
#   scripts/refind-bench.sh [--trials N] [--off-seconds S] [--keep-address] [--lamps-lit]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh >&2
source scripts/build-env.sh

cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$VARDO_BUILD_DIR" --target vardo_refind_bench unit-sim >&2
exec scripts/netjail "$VARDO_BUILD_DIR/bench/vardo_refind_bench" "$@"

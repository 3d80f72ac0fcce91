#!/usr/bin/env bash
# Builds and runs every benchmark inside an isolated network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
source scripts/build-env.sh

cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$VARDO_BUILD_DIR"
for bench in "$VARDO_BUILD_DIR"/bench/vardo_bench_*; do
    [ -x "$bench" ] || continue
    echo "== $(basename "$bench")"
    scripts/netjail "$bench" "$@"
done

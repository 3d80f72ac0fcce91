#!/usr/bin/env bash
# Several instances and several units: fresh instances each on a unit of
# their own, and a 16-instance project reopened (units in place, addresses
# rotated), with the sweeps counted at the units, in a namespace lab.
#   scripts/directory-bench.sh [--trials N]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh >&2
source scripts/build-env.sh

cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$VARDO_BUILD_DIR" --target vardo_directory_bench unit-sim >&2
exec scripts/netjail "$VARDO_BUILD_DIR/bench/vardo_directory_bench" "$@"

#!/usr/bin/env bash
# Fault and load scenarios: the plug-in's controller against the simulated
# unit in a two-namespace lab (inside an isolated network namespace), with a
# table of figures at the end.
#   scripts/scenarios.sh [--flood-seconds N]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh >&2
source scripts/build-env.sh

cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$VARDO_BUILD_DIR" --target vardo_scenarios unit-sim >&2
exec scripts/netjail "$VARDO_BUILD_DIR/bench/vardo_scenarios" "$@"

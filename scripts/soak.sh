#!/usr/bin/env bash
# A long session: one plug-in controller with its editor open (on a private
# Xvfb) against the simulated unit in a two-namespace lab, with host
# automation, power cycles and one address change; memory, threads and
# descriptors every 30 s and a summary at the end.
#   scripts/soak.sh MINUTES [--keep-address]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--inside-netjail" ]; then
    # In the namespace: a display of our own, gone when this script ends.
    shift
    program="$1"; shift
    display=93
    while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 2600x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
    for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
    [ -S "/tmp/.X11-unix/X$display" ] || { echo "soak: Xvfb :$display did not start" >&2; exit 1; }
    DISPLAY=":$display" "$program" "$@"
    exit $?
fi

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
    echo "usage: scripts/soak.sh MINUTES [--keep-address]" >&2
    exit 2
fi
minutes="$1"; shift

scripts/setup.sh >&2
source scripts/build-env.sh

cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$VARDO_BUILD_DIR" --target vardo_soak unit-sim >&2
exec scripts/netjail "$PWD/scripts/soak.sh" --inside-netjail "$VARDO_BUILD_DIR/bench/vardo_soak" --minutes "$minutes" "$@"

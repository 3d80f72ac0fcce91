#!/usr/bin/env bash
# The main job: installs what is missing, builds the Standalone plug-in and the
# unit simulator, and plays a short session: the simulator in one network
# namespace, the plug-in in another, joined by a veth pair; the plug-in starts
# offline, finds the unit switched on after it by broadcast, takes its positions over, sends a knob dragged in the
# editor to the unit, follows a control turned by hand on the unit and its
# meter, and finds the unit again after a power cycle and after it moved to a
# new address, each time back at the session's positions. Screenshots and
# logs land in out/demo/.
#   DEMO_SECONDS=N  how long to keep it running after the session (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '[demo] %s\n' "$*"; }

step "checking packages"
scripts/setup.sh
source scripts/build-env.sh

step "building the Standalone plug-in and the unit simulator"
cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$VARDO_BUILD_DIR" --target VardoRC_Standalone unit-sim

out="$PWD/out/demo"
rm -rf "$out"
mkdir -p "$out/home"
app="$VARDO_BUILD_DIR/plugin/VardoRC_artefacts/Release/Standalone/Vardo RC"
sim="$VARDO_BUILD_DIR/tools/unit-sim/unit-sim"

step "entering an isolated network namespace for the plug-in"
scripts/netjail scripts/demo-session.sh "$out" "$app" "$sim" "${DEMO_SECONDS:-3}"

step "done. In $out: screenshots of the editor (0-searching.png, 0-offline.png, 1-unit-found.png, screenshot.png,"
step "3-unit-silent.png, 4-unit-off.png, 5-unit-back.png, 6-new-address.png: the status line in each"
step "state and the unit found again after a power cycle and at a new address), exchanges.log (every"
step "exchange the unit saw), unit.log (the same with the demo's control commands), standalone.log,"
step "cpu.txt, and the plug-in's debug log under home/.local/share/Morvanelle"

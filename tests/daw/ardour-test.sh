#!/usr/bin/env bash
# One format of the built plug-in in a real DAW: Ardour 7 without its window
# (its Lua session tool, ardour7-lua, on the Dummy audio backend), with a unit
# on the network. Run by CTest inside scripts/netjail (root in a namespace of
# its own with only loopback); this script builds a two-namespace lab there,
# as the demo does: the unit simulator at 192.0.2.2 behind a veth pair,
# Ardour and the plug-in at 192.0.2.1. Ardour's scanner is pointed at the
# test's own copy of the plug-in only (search paths, a throw-away home).
# The session itself is tests/daw/ardour-session.lua.
#   ardour-test.sh VST2|VST3|LV2 PLUGIN UNIT_SIM [two-units|touch]
# With "two-units": two units (192.0.2.2 and .3) and two instances on two
# tracks, the units' addresses swapped between save and reopen
# (tests/daw/ardour-two-units.lua). With "touch": a hand turn on the unit
# recorded in Touch and Latch mode and played back (tests/daw/ardour-touch.lua).
# Exit 77 (skipped) when Ardour's Lua session tool is not installed.
set -euo pipefail
format="$1" plugin="$(realpath "$2")" sim="$3" mode="${4:-one-unit}"
here="$(cd "$(dirname "$0")" && pwd)"

if ! command -v ardour7-lua >/dev/null; then
    echo "ardour-test: ardour7-lua not installed (Debian package ardour); skipped"
    exit 77
fi
if [ "$(id -u)" -ne 0 ] || [ -z "$(ip -o link show lo 2>/dev/null)" ]; then
    echo "ardour-test: must run as root inside scripts/netjail" >&2
    exit 1
fi
# Ardour's own programs: the scanners and their libraries.
ardour_lib=/usr/lib/ardour7

work="$(mktemp -d /tmp/vardo-ardour-XXXXXX)"
holder=""
cleanup() {
    if [ -f "$work/sim.pid" ]; then kill "$(cat "$work/sim.pid")" 2>/dev/null || true; fi
    ip link del vlab0 2>/dev/null || true
    if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    if [ "${VARDO_KEEP_DAW_WORK:-0}" = 1 ]; then echo "ardour-test: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Everything Ardour and the plug-in write stays in the test's folder.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME" "$work/plugins"/{vst,vst3,lv2}

# The test's own copy of the plug-in, the only one on Ardour's search paths.
case "$format" in
    VST2) copy="$work/plugins/vst/$(basename "$plugin")"; cp -p "$plugin" "$copy" ;;
    VST3) copy="$work/plugins/vst3/$(basename "$plugin")"; cp -Rp "$plugin" "$copy" ;;
    LV2) copy="$work/plugins/lv2/$(basename "$plugin")"; cp -Rp "$plugin" "$copy" ;;
    *) echo "usage: $0 VST2|VST3|LV2 PLUGIN UNIT_SIM" >&2; exit 2 ;;
esac
# The test signal and its check, a Lua processor of Ardour's, from the user's script folder.
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
cp "$here/ardour-test-signal.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
export LXVST_PATH="$work/plugins/vst" VST3_PATH="$work/plugins/vst3" LV2_PATH="$work/plugins/lv2"
unset VST_PATH LADSPA_PATH

# The lab: the unit's namespace, joined to this one by a veth pair.
# shellcheck source=../../scripts/lab.sh
source "$here/../../scripts/lab.sh"
make_lab
# shellcheck source=unit-lab.sh
source "$here/unit-lab.sh"

if [ "$mode" = two-units ]; then
    nsenter -t "$holder" -n -- ip addr add 192.0.2.3/24 brd + dev vlab1
    units=(--unit 192.0.2.2,0123456789 --unit 192.0.2.3,1111111111)
    # Called by the session script: the units come back with their addresses swapped.
    cat >"$work/swap.sh" <<EOF
#!/usr/bin/env bash
old=\$(cat "$work/sim.pid"); kill "\$old"
while kill -0 "\$old" 2>/dev/null; do sleep 0.02; done
: >"$work/unit-ready.txt"
nsenter -t "$holder" -n -- "$sim" --unit 192.0.2.3,0123456789 --unit 192.0.2.2,1111111111 --rate 50 --control 192.0.2.2:7000 -v \\
    >"$work/unit-ready.txt" 2>>"$work/unit.log" &
echo \$! >"$work/sim.pid"
for _ in \$(seq 1 200); do grep -q READY "$work/unit-ready.txt" 2>/dev/null && break; sleep 0.025; done
EOF
    chmod +x "$work/swap.sh"
    export VARDO_SWAP_UNITS="$work/swap.sh"
else
    units=(--unit 192.0.2.2,0123456789)
fi
start_unit_sim "$sim" "${units[@]}"

# Ardour's scan: its own scanner programs write the cache that Ardour's
# plug-in manager reads at start-up. LV2 bundles are found through LV2_PATH.
started=$(date +%s%N)
case "$format" in
    VST2) LD_LIBRARY_PATH="$ardour_lib" "$ardour_lib/ardour-vst-scanner" -f "$copy" >"$work/scan.log" 2>&1 ;;
    VST3) LD_LIBRARY_PATH="$ardour_lib" "$ardour_lib/ardour-vst3-scanner" -f "$copy" >"$work/scan.log" 2>&1 ;;
    LV2) : >"$work/scan.log" ;;
esac || { echo "ardour-test: Ardour's scanner failed:" >&2; cat "$work/scan.log" >&2; exit 1; }
echo "ardour-test: scan $(( ($(date +%s%N) - started) / 1000000 )) ms"

status=0
session_script="$here/ardour-session.lua"
[ "$mode" = two-units ] && session_script="$here/ardour-two-units.lua"
[ "$mode" = touch ] && session_script="$here/ardour-touch.lua"
VARDO_TOUCH_DEBUG="${VARDO_TOUCH_DEBUG:-}" VARDO_DAW_DIR="$here" VARDO_UNIT_CONTROL=192.0.2.2:7000 ardour7-lua "$session_script" "$format" "$work/session" \
    >"$work/ardour.log" 2>&1 || status=$?
# Ardour's own chatter (engine, event loops) left out; the session's lines kept.
grep -E '^(ardour-session|ardour-touch|\[ERROR\]|\[WARNING\]|Error)' "$work/ardour.log" || true

if [ "$format" = LV2 ] && [ "$mode" = one-unit ] && [ -d "$work/session" ]; then
    # The LV2 state Ardour saved is the plug-in's host chunk (the chunk a VST2 or VST3 host keeps).
    python3 "$here/lv2-chunk.py" "$work/session" || status=1
fi

if [ "$status" -ne 0 ] || ! grep -qE '^ardour-(session|touch): PASS' "$work/ardour.log"; then
    echo "---- last lines of Ardour's output" >&2
    tail -30 "$work/ardour.log" >&2
    echo "---- unit commands received" >&2
    grep -E 'knob|/knob' "$work/unit.log" | tail -20 >&2 || true
    exit 1
fi

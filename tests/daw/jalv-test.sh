#!/usr/bin/env bash
# The LV2 in jalv, LV2's reference host (its console, no UI), on a JACK
# server of its own with the dummy driver, with a unit on the network. Run by
# CTest inside scripts/netjail; builds the namespace lab as the Ardour tests
# do (the unit simulator at 192.0.2.2, jalv at 192.0.2.1).
#   1. A fresh instance binds to the unit (asks for its stream, which then
#      flows to it) and sends it nothing while it takes the unit's positions
#      over. jalv's console shows no plug-in output without a UI, so what
#      the instance took over is read through lilv in 2.
#   2. A saved state (written through lilv by lv2-state-save: a fresh
#      instance takes the unit over, reporting the unit's positions as its
#      parameters' values, the host sets other positions, the state
#      is saved), the unit then moved by hand, loaded with `jalv -l`: the unit
#      ends at the state's positions.
#   jalv-test.sh LV2_BUNDLE URI UNIT_SIM LV2_STATE_SAVE
# Exit 77 (skipped) when jalv or jackd is not installed.
set -euo pipefail
bundle="$(realpath "$1")" uri="$2" sim="$3" state_save="$4"
here="$(cd "$(dirname "$0")" && pwd)"

for tool in jalv jackd jack_lsp; do
    if ! command -v "$tool" >/dev/null; then
        echo "jalv-test: $tool not installed (Debian packages jalv, jackd2); skipped"
        exit 77
    fi
done
if [ "$(id -u)" -ne 0 ] || [ -z "$(ip -o link show lo 2>/dev/null)" ]; then
    echo "jalv-test: must run as root inside scripts/netjail" >&2
    exit 1
fi

work="$(mktemp -d /tmp/vardo-jalv-XXXXXX)"
holder="" jackd_pid="" jalv_pid=""
cleanup() {
    if [ -n "$jalv_pid" ]; then kill "$jalv_pid" 2>/dev/null || true; fi
    if [ -n "$jackd_pid" ]; then kill "$jackd_pid" 2>/dev/null || true; fi
    if [ -f "$work/sim.pid" ]; then kill "$(cat "$work/sim.pid")" 2>/dev/null || true; fi
    ip link del vlab0 2>/dev/null || true
    if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    if [ "${VARDO_KEEP_DAW_WORK:-0}" = 1 ]; then echo "jalv-test: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
failures=0
fail() { echo "jalv-test: FAIL $*"; failures=$((failures + 1)); }

# Everything jalv, JACK and the plug-in write stays in the test's folder; the
# test's own copy of the bundle is the only one on lilv's search path.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME" "$work/lv2"
cp -R "$bundle" "$work/lv2/"
export LV2_PATH="$work/lv2"
unset DISPLAY WAYLAND_DISPLAY

# shellcheck source=../../scripts/lab.sh
source "$here/../../scripts/lab.sh"
make_lab
# shellcheck source=unit-lab.sh
source "$here/unit-lab.sh"
start_unit_sim "$sim" --unit 192.0.2.2,0123456789

# Unit numbers 0..12; the LV2 names each parameter ctl<number>. Distinctive
# positions: none at a default, no two knobs alike; the state's differ from
# the unit's own everywhere.
unit_positions=(1 17 231 203 42 64 180 150 128 99 1 1 1)
state_positions=(0 240 75 12 222 190 5 33 88 160 0 0 0)
set_unit() {
    local -n positions="$1"
    for id in "${!positions[@]}"; do unit_command "set $id ${positions[$id]}" >/dev/null; done
}

# A JACK server of the test's own, no audio hardware, never started implicitly by a client.
export JACK_DEFAULT_SERVER="vardo-jalv-$$" JACK_NO_START_SERVER=1
jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
wait_for 10 'jack_lsp >/dev/null 2>&1' || { echo "jalv-test: the JACK server did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }

# jalv's console reads commands from standard input: a pipe the test holds
# open. Closing it ends jalv's prompt, and jalv closes the plug-in and JACK
# as on quitting; each run has a time-out.
start_jalv() {
    local log="$1"
    shift
    rm -f "$work/jalv.in"
    mkfifo "$work/jalv.in"
    exec 7<>"$work/jalv.in"
    timeout 60 jalv "$@" "$uri" <"$work/jalv.in" >"$log" 2>&1 7>&- &
    jalv_pid=$!
}
stop_jalv() {
    local status=0
    exec 7>&-
    wait_for 10 '! kill -0 "$jalv_pid" 2>/dev/null' || fail "jalv did not end when its input closed"
    wait "$jalv_pid" || status=$?
    jalv_pid=""
    [ "$status" -eq 0 ] || fail "jalv ended with status $status"
}
bound() { unit_command requests | grep -q ':/info'; }

# 1. A fresh instance.
set_unit unit_positions
unit_command "knobs clear" >/dev/null
unit_command "requests clear" >/dev/null
start_jalv "$work/jalv-fresh.log"
wait_for 20 bound || fail "the fresh instance never asked the unit for its stream (/info)"
sleep 1.5 # the unit's stream (50 datagrams a second) reaches the plug-in
echo "jalv-test: fresh instance: unit asked for $(unit_command requests | cut -d' ' -f3- | sed -E 's/[0-9]+://g'), $(unit_command stats | cut -d' ' -f2-)"
knobs="$(unit_knobs)"
[ -z "$knobs" ] || fail "the fresh instance sent the unit knob commands: $knobs"
[ "$(unit_now)" = "${unit_positions[*]} " ] || fail "the unit moved: $(unit_now)"
target="$(unit_command target)"
[[ "$target" == *" 192.0.2.1"* ]] || fail "the unit does not stream to jalv's address: $target"
echo "jalv-test: fresh instance: bound, the unit streaming to it, no knob command received"
stop_jalv
grep -E '^(Plugin|JACK Name|Sample rate|Block length|UI):' "$work/jalv-fresh.log" | sed 's/^/jalv-test:   /'

# 2. A state saved by a host (through lilv: the instance takes the unit over,
# then the host sets the state's positions, which go to the unit), loaded in jalv.
set_unit unit_positions
takeover=() chosen=()
for id in $(seq 0 12); do
    takeover+=(-w "ctl$id=${unit_positions[$id]}")
    chosen+=(-s "ctl$id=${state_positions[$id]}")
done
mkdir -p "$work/state"
timeout 60 "$state_save" "${takeover[@]}" "${chosen[@]}" "$uri" "$work/state" || fail "no state saved"
expect="$(for id in {0..12}; do echo -n "$id=${state_positions[$id]},"; done)"
python3 "$here/lv2-chunk.py" "$work/state/state.ttl" --expect "${expect%,}" || fail "the saved state does not hold the positions set"

# The unit moved by hand meanwhile, away from the state everywhere.
set_unit unit_positions
unit_command "knobs clear" >/dev/null
echo "jalv-test: unit before jalv -l: $(unit_now)"
start_jalv "$work/jalv-state.log" -l "$work/state"
wait_for 20 '[ "$(unit_now)" = "${state_positions[*]} " ]' || fail "the unit is at $(unit_now), not at the state's ${state_positions[*]}"
echo "jalv-test: unit after jalv -l:  $(unit_now) (commands: $(unit_knobs))"
stop_jalv
grep -E '^(Plugin|State):' "$work/jalv-state.log" | sed 's/^/jalv-test:   /' || true

if [ "$failures" -ne 0 ]; then
    for log in jalv-fresh jalv-state; do echo "---- $log"; tail -20 "$work/$log.log"; done >&2
    echo "---- unit" >&2
    tail -30 "$work/unit.log" >&2
    exit 1
fi
echo "jalv-test: PASS"

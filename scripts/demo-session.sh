#!/usr/bin/env bash
# One demo session, run by scripts/demo.sh inside an isolated network namespace
# (the plug-in's). It makes a second namespace for the unit, joins the two by a
# veth pair (192.0.2.0/24 exists only inside them), starts the unit simulator
# there and the Standalone plug-in here, and plays a short session.
#   demo-session.sh OUT_DIR STANDALONE UNIT_SIM SECONDS
set -euo pipefail
out="$1" app="$2" sim="$3" seconds="$4"
step() { printf '[demo] %s\n' "$*"; }
# Prefixes each line with the time of day it arrived.
stamp() { while IFS= read -r line; do printf '%(%H:%M:%S)T %s\n' -1 "$line"; done; }

holder=""
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    ip link del vlab0 2>/dev/null || true
    [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

step "making the unit's network namespace and the veth pair"
# shellcheck source=lab.sh
source "$(dirname "$0")/lab.sh"
make_lab

unit_addr=192.0.2.2
sim_pid=""
power_on() {
    # The unit at $unit_addr; its log goes on in unit.log. Extra arguments go to the simulator.
    nsenter -t "$holder" -n -- "$sim" --unit "$unit_addr",0123456789 --rate 25 --control "$unit_addr":7000 -v "$@" \
        >"$out/unit-ready.txt" 2> >(stamp >>"$out/unit.log") &
    sim_pid=$!
    pids+=($sim_pid)
    for _ in $(seq 1 100); do grep -q READY "$out/unit-ready.txt" 2>/dev/null && break; sleep 0.05; done
}
power_off() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    rm -f "$out/unit-ready.txt"
}

unit() {
    # One command on the simulator's control channel; prints its reply.
    exec 3<>/dev/tcp/"$unit_addr"/7000
    printf '%s\n' "$1" >&3
    local reply
    IFS= read -r -t 5 reply <&3 || reply="(no reply)"
    exec 3>&-
    printf '%s\n' "$reply"
}

step "starting the Standalone plug-in before the unit is switched on (it searches the network by broadcast)"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    step "using the display $DISPLAY"
else
    export DISPLAY=:77
    Xvfb "$DISPLAY" -screen 0 2600x900x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    step "no display: started a virtual one ($DISPLAY)"
fi
HOME="$out/home" "$app" >"$out/standalone.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
window=""
for _ in $(seq 1 100); do
    window="$(xdotool search --name "^Vardo RC$" 2>/dev/null | head -n 1)" && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { step "the plug-in's window never appeared; see $out/standalone.log"; exit 1; }
# The window is mapped a moment after it is found, and painted a moment
# after that: a picture that is still all black is taken again.
for _ in $(seq 1 50); do
    if import -window "$window" "$out/0-searching.png" 2>/dev/null \
        && awk -v m="$(convert "$out/0-searching.png" -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null || echo 0)" \
               'BEGIN { exit !(m > 0.05) }'; then
        break
    fi
    sleep 0.1
done
[ -f "$out/0-searching.png" ] && step "screenshot: $out/0-searching.png (the status line while it searches)"

step "no unit on the network: the plug-in works offline and keeps looking in the background"
sleep 2.5
import -window "$window" "$out/0-offline.png" && step "screenshot: $out/0-offline.png (the offline status line; every control usable)"

step "unit: plugged in at 192.0.2.2 (serial 0123456789), front panel Low Boost 64, Threshold 200, Output 180, Bypass off"
power_on --fault nodiscovery --fault noserver
unit "set 1 64" >/dev/null; unit "set 2 200" >/dev/null; unit "set 9 180" >/dev/null; unit "meter 40" >/dev/null
step "unit: switched on, after the Standalone"
t0=$(date +%s%N)
unit "fault clear" >/dev/null

step "waiting for the plug-in to find and verify the unit"
for _ in $(seq 1 200); do
    unit "requests" | grep -q '/info' && break
    sleep 0.05
done
step "the plug-in found the unit $(( ($(date +%s%N) - t0) / 1000000 )) ms after it was switched on"
unit "requests" | sed 's/^/[demo]   unit saw: /'
sleep 1

import -window "$window" "$out/1-unit-found.png" && step "screenshot: $out/1-unit-found.png (the unit's panel taken over, needle at 40)"

step "host side: dragging the Output knob up in the editor, as an engineer would"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The editor fills the window's width at its scale and sits at its bottom
# (2465 x 570 design pixels: the panel and the gain-reduction strip under it);
# Output's knob is 194 x 179 design pixels at (1485, 71).
read -r knob_x knob_y < <(awk -v x="$X" -v y="$Y" -v w="$WIDTH" -v h="$HEIGHT" 'BEGIN {
    s = w / 2465; top = y + h - 570 * s
    printf "%d %d\n", x + (1485 + 97) * s, top + (71 + 90) * s }')
xdotool mousemove "$knob_x" "$knob_y" mousedown 1
for dy in 10 20 30 40 50 60; do xdotool mousemove "$knob_x" "$((knob_y - dy))"; sleep 0.05; done
xdotool mouseup 1
for _ in $(seq 1 50); do unit "knobs" | grep -q '9/' && break; sleep 0.1; done
step "knob commands the unit received from the plug-in:"
unit "knobs" | tr ' ' '\n' | grep '/' | sed 's/^[0-9]*://; s/^/[demo]   GET \/knob?/'
unit "get 9" | sed 's/^OK /[demo]   unit'"'"'s Output now: /; s/ [01]$//'

step "unit: Low Freq turned by hand to 128 (its override flag set); the plug-in follows and lights its LED"
unit "set 3 128 1" >/dev/null
sleep 1
step "unit: the compressor works: its meter ramps from 40 up to 220 and back to 180; the needle and the gain-reduction strip follow"
for reading in $(seq 40 6 220) $(seq 214 -4 180); do
    unit "meter $reading" >/dev/null
    sleep 0.04
done
sleep 1

import -window "$window" "$out/screenshot.png" && step "screenshot: $out/screenshot.png"

step "measuring the plug-in's CPU use with the editor open and the unit streaming at 50 Hz (5 s)"
unit "rate 50" >/dev/null
if [ -r "/proc/$app_pid/stat" ]; then
    # utime + stime; the name field "(Vardo RC)" holds a space, so count from the end
    ticks() { awk '{print $(NF-38) + $(NF-37)}' "/proc/$app_pid/stat"; }
    t0=$(ticks); sleep 5; t1=$(ticks)
    hz=$(getconf CLK_TCK)
    awk -v a="$t0" -v b="$t1" -v hz="$hz" 'BEGIN { printf "[demo]   %.1f %% of one core\n", (b - a) * 100 / (hz * 5) }' | tee "$out/cpu.txt"
fi
step "unit: its state stream stops for 3 s; the status line says it is not responding, then connected again"
unit "pause" >/dev/null
sleep 3
import -window "$window" "$out/3-unit-silent.png" && step "screenshot: $out/3-unit-silent.png"
unit "resume" >/dev/null
sleep 1

knobs_of_unit() {
    # The unit's nine knobs, as "id=value" pairs.
    local id line=""
    for id in 1 2 3 4 5 6 7 8 9; do line+="$id=$(unit "get $id" | awk '{print $2}') "; done
    printf '%s\n' "$line"
}
wait_for_session() {
    # Until the unit's knobs read the session's again (at most 15 s).
    for _ in $(seq 1 150); do [ "$(knobs_of_unit)" = "$session" ] && return 0; sleep 0.1; done
    return 1
}
session="$(knobs_of_unit)"
step "the session's positions: $session"

step "unit: switched off (a power cut); the plug-in says it is not responding and looks for it"
power_off
sleep 3
import -window "$window" "$out/4-unit-off.png" && step "screenshot: $out/4-unit-off.png"
step "unit: switched on again at 192.0.2.2, its front panel elsewhere (Low Boost 10, Threshold 20, Output 30)"
t0=$(date +%s%N)
power_on
unit "set 1 10" >/dev/null; unit "set 2 20" >/dev/null; unit "set 9 30" >/dev/null
if wait_for_session; then
    step "the unit is back at the session's positions after $(( ($(date +%s%N) - t0) / 1000000 )) ms: $(knobs_of_unit)"
else
    step "the unit did NOT come back to the session's positions: $(knobs_of_unit)"
fi
sleep 1
import -window "$window" "$out/5-unit-back.png" && step "screenshot: $out/5-unit-back.png"

step "unit: switched off, and on again with a new address from the DHCP server (192.0.2.3)"
power_off
nsenter -t "$holder" -n -- ip addr add 192.0.2.3/24 brd + dev vlab1
unit_addr=192.0.2.3
sleep 2.5
t0=$(date +%s%N)
power_on
unit "set 1 90" >/dev/null; unit "set 5 90" >/dev/null
if wait_for_session; then
    step "found at 192.0.2.3 by its serial, back at the session's positions after $(( ($(date +%s%N) - t0) / 1000000 )) ms: $(knobs_of_unit)"
else
    step "the unit at its new address did NOT come back to the session's positions: $(knobs_of_unit)"
fi
sleep 1
import -window "$window" "$out/6-new-address.png" && step "screenshot: $out/6-new-address.png"
sleep "$seconds"
step "stopping"
# The exchanges between plug-in and unit, without the demo's own control traffic.
grep -v ': control: ' "$out/unit.log" >"$out/exchanges.log" || true
unit "stats" | sed 's/^OK /unit totals: /' >>"$out/exchanges.log"
step "exchange log: $out/exchanges.log ($(wc -l <"$out/exchanges.log") lines)"

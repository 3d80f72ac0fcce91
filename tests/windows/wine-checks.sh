#!/usr/bin/env bash
# The Windows build under Wine, with a unit on the network: run as root inside
# scripts/netjail (scripts/build-windows.sh --check does). Builds the
# namespace lab the Linux host tests use (the unit simulator, a Linux
# program, at 192.0.2.2; Wine and the plug-in at 192.0.2.1) and a Wine
# prefix and a virtual display of its own.
#   1. The cross-built unit tests pass (the socket layer's Winsock form, the
#      adapter list finding the lab's network, files under %APPDATA%).
#   2. The Standalone starts, finds the unit, takes its positions over
#      without sending it anything, and a knob turned from the keyboard
#      reaches the unit.
#   3. The cross-built VST3 host loads the VST3, turns a knob (the unit gets
#      it), saves the state, turns it again and restores the state: the unit
#      ends at the saved position.
#   wine-checks.sh BUILD_DIR UNIT_SIM ARTIFACTS_DIR
# Exit 77 (skipped) when Wine or Xvfb is missing; never counts a skip as a pass.
set -euo pipefail
build="$(realpath "$1")" sim="$2" artifacts="$3"
here="$(cd "$(dirname "$0")" && pwd)"

for tool in wine wineboot wineserver Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "wine-checks: $tool not installed (Debian packages wine, wine64, xvfb, xdotool, imagemagick); skipped"; exit 77; }
done
if [ "$(id -u)" -ne 0 ] || [ -z "$(ip -o link show lo 2>/dev/null)" ]; then
    echo "wine-checks: must run as root inside scripts/netjail" >&2
    exit 1
fi

artefacts="$build/plugin/VardoRC_artefacts/Release"
standalone="$artefacts/Standalone/Vardo RC.exe"
vst3_dll="$artefacts/VST3/Vardo RC.vst3/Contents/x86_64-win/Vardo RC.vst3"
tests_exe="$build/tests/windows/vardo_windows_tests.exe"
host_exe="$build/tests/windows/vardo_vst3_host.exe"
for f in "$standalone" "$vst3_dll" "$tests_exe" "$host_exe"; do
    [ -f "$f" ] || { echo "wine-checks: $f was not built" >&2; exit 1; }
done

work="$(mktemp -d /tmp/vardo-wine-XXXXXX)"
holder="" xvfb="" app=""
cleanup() {
    if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; fi
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    if [ -f "$work/sim.pid" ]; then kill "$(cat "$work/sim.pid")" 2>/dev/null || true; fi
    ip link del vlab0 2>/dev/null || true
    if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; fi
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    if [ "${VARDO_KEEP_WINE_WORK:-0}" = 1 ]; then echo "wine-checks: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "wine-checks: FAIL $*" >&2; exit 1; }
mkdir -p "$artifacts"


# A display and a Wine prefix of the test's own; every Wine run has a time-out.
display=$((200 + $$ % 100))
Xvfb ":$display" -nolisten tcp -screen 0 1920x1080x24 >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
export DISPLAY=":$display" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME="$work/home"
mkdir -p "$HOME"
start=$(date +%s)
timeout 180 wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot -i: $(tail -3 "$work/wineboot.log")"
echo "wine-checks: $(wine --version) prefix ready in $(($(date +%s) - start)) s"

# 1. The unit tests: first with only loopback, as on Linux (a start-up search
# there finds nothing), then the adapter list on the lab's network.
run_tests() {
    local log="$1"
    shift
    if ! timeout 300 wine "$tests_exe" "$@" >"$log" 2>&1; then
        cat "$log"
        fail "the cross-built unit tests ($*)"
    fi
    grep -E '^\[ *(PASSED|FAILED) *\]|tests? from .* ran' "$log" | sed 's/^/wine-checks:   /'
    cat "$log" >>"$artifacts/windows-unit-tests.log"
}
rm -f "$artifacts/windows-unit-tests.log"
run_tests "$work/tests.log" --gtest_filter=-*AdapterList*

# shellcheck source=../../scripts/lab.sh
source "$here/../../scripts/lab.sh"
make_lab
# shellcheck source=../daw/unit-lab.sh
source "$here/../daw/unit-lab.sh"
start_unit_sim "$sim" --unit 192.0.2.2,0123456789
VARDO_EXPECT_BROADCAST=192.0.2.255 run_tests "$work/tests-lab.log" --gtest_filter=*AdapterList*

# 2. The Standalone.
unit_positions=(1 17 231 203 42 64 180 150 128 99 1 1 1)
for id in "${!unit_positions[@]}"; do unit_command "set $id ${unit_positions[$id]}" >/dev/null; done
unit_command "knobs clear" >/dev/null
unit_command "requests clear" >/dev/null
start=$(date +%s)
timeout 120 wine "$standalone" >"$work/standalone.log" 2>&1 &
app=$!
bound() { unit_command requests | grep -q ':/info'; }
wait_for 30 bound || { cat "$work/standalone.log"; fail "the Standalone never asked the unit for its stream (/info)"; }
echo "wine-checks: Standalone bound to the unit $(($(date +%s) - start)) s after it started"
sleep 2 # the unit's stream reaches the editor
target="$(unit_command target)"
[[ "$target" == *" 192.0.2.1"* ]] || fail "the unit does not stream to the Standalone: $target"
[ -z "$(unit_knobs)" ] || fail "the Standalone sent the unit knob commands while taking it over: $(unit_knobs)"
[ "$(unit_now)" = "${unit_positions[*]} " ] || fail "the unit moved during the take-over: $(unit_now)"

# A knob turned from the keyboard: a click on the Low Boost knob (unit
# control 1) gives it the focus without turning it, and the right arrow turns
# it up by 5. Where the knob is: its centre in the design (x 460 of 2465,
# y 160) in the window as the Standalone lays it out at the size that fits
# this screen: the editor (2465 by 570 at its design size: the panel and the
# gain-reduction strip) fills the window's width under its title bar.
window="$(xdotool search --sync --onlyvisible --name "Vardo RC" | head -1)"
[ -n "$window" ] || fail "no Standalone window"
import -window root "$artifacts/windows-standalone.png" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$window")"
editor_top=$((Y + HEIGHT - WIDTH * 570 / 2465))
knob_x=$((X + WIDTH * 460 / 2465)) knob_y=$((editor_top + WIDTH * 160 / 2465))
xdotool mousemove "$knob_x" "$knob_y" click 1
sleep 0.5
[ -z "$(unit_knobs)" ] || fail "a click on the knob sent the unit a command: $(unit_knobs)"
xdotool key Right
turned() { [ "$(unit_command "get 1" | cut -d' ' -f2)" = "$((unit_positions[1] + 5))" ]; }
wait_for 10 turned || fail "a knob turned from the keyboard did not reach the unit (control 1 at $(unit_command "get 1"), commands: $(unit_knobs))"
echo "wine-checks: Standalone: took the unit over without a command; a key turn reached it: $(unit_knobs)"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
app=""
wineserver -w 2>/dev/null || true

# 3. The VST3 in the cross-built host.
for id in "${!unit_positions[@]}"; do unit_command "set $id ${unit_positions[$id]}" >/dev/null; done
unit_command "knobs clear" >/dev/null
# The host's first parameter is Low Boost, the unit's control 1.
parameter=0 knob=1 saved=200 after=50
if ! timeout 120 wine "$host_exe" "$(winepath -w "$vst3_dll")" "$parameter" "$saved" "$after" >"$work/host.log" 2>&1; then
    cat "$work/host.log"
    fail "the VST3 host"
fi
grep '^vst3-host:' "$work/host.log" | sed 's/^/wine-checks:   /'
knobs="$(unit_knobs)"
echo "wine-checks: the unit received: $knobs"
[[ "$knobs" == *"$knob/$saved"*"$knob/$after"*"$knob/$saved"* ]] || fail "the unit did not get $saved, $after, then $saved again on knob $knob"
[ "$(unit_command "get $knob" | cut -d' ' -f2)" = "$saved" ] || fail "the unit ends at $(unit_command "get $knob"), not the saved $saved"
echo "wine-checks: VST3: loaded, a parameter reached the unit, the saved state was recalled onto it"
echo "wine-checks: ok"

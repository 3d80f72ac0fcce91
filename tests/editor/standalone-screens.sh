#!/usr/bin/env bash
# The Standalone on real screens: a private X server of each size (the last
# at twice the density, which the Standalone reads from the screen), the
# app started as a user would, its window looked at from outside (xdotool):
# all of it on the screen, no wider than 90 % of it. Screenshots of the
# whole screen go to ARTIFACTS (standalone-WxH.png). Run inside netjail:
# the app searches for its unit on the network.
#   standalone-screens.sh STANDALONE ARTIFACTS
# Exit 77 (skipped) without xdotool or ImageMagick's import.
set -euo pipefail
app="$1" artifacts="$2"
for tool in xdotool import Xvfb; do
    command -v "$tool" >/dev/null || { echo "standalone-screens: $tool not installed; skipped"; exit 77; }
done
mkdir -p "$artifacts"
work="$(mktemp -d /tmp/vardo-screens-XXXXXX)"
xvfb="" pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
for screen in 1366x768:96 1920x1080:96 2560x1440:96 3840x2160:192; do
    size="${screen%%:*}" dpi="${screen##*:}"
    width="${size%%x*}" height="${size##*x}"
    display=$((300 + RANDOM % 3000))
    Xvfb ":$display" -nolisten tcp -dpi "$dpi" -screen 0 "${size}x24" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done

    # A fresh user; no desktop settings name a scale, so the screen's density does.
    home="$work/home-$size"
    mkdir -p "$home"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_DIRS=/nonexistent GSETTINGS_SCHEMA_DIR=/nonexistent \
        DISPLAY=":$display" "$app" >"$work/app.log" 2>&1 &
    pid=$!
    window=$(DISPLAY=":$display" timeout 20 xdotool search --sync --onlyvisible --name "Vardo RC" | head -1 || true)
    if [ -z "$window" ]; then
        echo "standalone-screens: $size: no window appeared"; failures=$((failures + 1))
    else
        sleep 1.5 # painted
        eval "$(DISPLAY=":$display" xdotool getwindowgeometry --shell "$window")"
        DISPLAY=":$display" import -window root "$artifacts/standalone-$size.png" 2>"$work/import.log" || { echo "standalone-screens: no screenshot: $(head -c 300 "$work/import.log")"; }
        verdict=ok
        if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt "$width" ] || [ $((Y + HEIGHT)) -gt "$height" ]; then
            verdict="NOT ON THE SCREEN"
        elif [ $((WIDTH * 10)) -gt $((width * 9)) ]; then
            verdict="WIDER THAN 90 %"
        fi
        echo "standalone-screens: $size at $dpi dpi: window ${WIDTH} x ${HEIGHT} at ${X},${Y}: $verdict"
        [ "$verdict" = ok ] || failures=$((failures + 1))
    fi
    kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=""
    kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; xvfb=""
done
exit $((failures > 0))

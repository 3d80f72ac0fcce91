#!/usr/bin/env bash
# The Standalone on real screens: a private X server of each size (the last
# at twice the density, which the Standalone reads from the screen), the
# app started as a user would on a computer without a sound card, its window
# looked at from outside (xdotool): all of it on the screen, no wider than
# 90 % of it, and nothing in it but its title bar and the editor (the panel
# and the gain-reduction strip): no notice about audio input above the
# editor. Screenshots of the whole screen go to ARTIFACTS
# (standalone-WxH.png). Run inside netjail: the app searches for its unit on
# the network.
#   standalone-screens.sh STANDALONE ARTIFACTS
# Exit 77 (skipped) without xdotool or ImageMagick's import.
set -euo pipefail
app="$1" artifacts="$2"
for tool in xdotool import convert Xvfb; do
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

# No sound card: where this machine has one, the app does not see it
# (a mount namespace of its own with an empty /dev/snd), nor a sound server.
run_app() {
    if [ -e /dev/snd ]; then
        exec unshare --mount -- sh -c 'mount -t tmpfs none /dev/snd && exec "$@"' sh "$@"
    fi
    exec "$@"
}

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
    (
        unset XDG_RUNTIME_DIR PULSE_SERVER JACK_DEFAULT_SERVER
        export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_DIRS=/nonexistent GSETTINGS_SCHEMA_DIR=/nonexistent DISPLAY=":$display"
        run_app "$app"
    ) >"$work/app.log" 2>&1 &
    pid=$!
    window=$(DISPLAY=":$display" timeout 20 xdotool search --sync --onlyvisible --name "Vardo RC" | head -1 || true)
    if [ -z "$window" ]; then
        echo "standalone-screens: $size: no window appeared"; failures=$((failures + 1))
    else
        sleep 1.5 # painted
        eval "$(DISPLAY=":$display" xdotool getwindowgeometry --shell "$window")"
        DISPLAY=":$display" import -window root "$artifacts/standalone-$size.png" 2>"$work/import.log" || { echo "standalone-screens: no screenshot: $(head -c 300 "$work/import.log")"; }
        # Above the editor only the title bar (26 pixels, twice that at
        # twice the density); the editor is the panel and the strip, 2465
        # by 570 at its design size. The framework's notice (30 pixels, pale
        # yellow) would add its own height and colour.
        above=$((HEIGHT - WIDTH * 570 / 2465))
        notice=$(convert "$artifacts/standalone-$size.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage \
                     -fill black +opaque "#FAFAD2" -fill white -opaque "#FAFAD2" -format '%[fx:mean]' info: 2>/dev/null || echo 1)
        verdict=ok
        if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt "$width" ] || [ $((Y + HEIGHT)) -gt "$height" ]; then
            verdict="NOT ON THE SCREEN"
        elif [ $((WIDTH * 10)) -gt $((width * 9)) ]; then
            verdict="WIDER THAN 90 %"
        elif awk -v m="$notice" 'BEGIN { exit !(m > 0.002) }'; then
            verdict="A NOTICE IN THE WINDOW"
        elif [ "$above" -lt 0 ] || [ "$above" -gt $((40 * dpi / 96)) ]; then
            verdict="NOT THE EDITOR ALONE UNDER THE TITLE BAR ($above pixels above it)"
        fi
        echo "standalone-screens: $size at $dpi dpi: window ${WIDTH} x ${HEIGHT} at ${X},${Y}, ${above} pixels above the editor: $verdict"
        [ "$verdict" = ok ] || failures=$((failures + 1))
    fi
    kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=""
    kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; xvfb=""
done
exit $((failures > 0))

#!/usr/bin/env bash
# The main job: installs what is missing, builds the Standalone plug-in and
# starts it inside an isolated network namespace (under a virtual display when
# there is none). Screenshot and log land in out/demo/.
#   DEMO_SECONDS=N  how long to keep it running without a display (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '[demo] %s\n' "$*"; }

step "checking packages"
scripts/setup.sh
source scripts/build-env.sh

step "building the Standalone plug-in"
cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$VARDO_BUILD_DIR" --target VardoRC_Standalone

out="$PWD/out/demo"
mkdir -p "$out"
app="$VARDO_BUILD_DIR/plugin/VardoRC_artefacts/Release/Standalone/Vardo RC"

if [ -n "${DISPLAY:-}" ]; then
    step "starting Vardo RC on display $DISPLAY in an isolated network (close the window to end)"
    exec scripts/netjail "$app"
fi

step "no display: starting Vardo RC under Xvfb in an isolated network for ${DEMO_SECONDS:-15} s"
HOME_FOR_DEMO="$out/home"
mkdir -p "$HOME_FOR_DEMO"
scripts/netjail env HOME="$HOME_FOR_DEMO" OUT="$out" APP="$app" SECONDS_TO_RUN="${DEMO_SECONDS:-15}" \
    xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
        "$APP" >"$OUT/standalone.log" 2>&1 &
        pid=$!
        for _ in $(seq 1 100); do
            xdotool search --name "Vardo RC" >/dev/null 2>&1 && break
            sleep 0.1
        done
        sleep 2
        import -window root "$OUT/screenshot.png" && echo "[demo] screenshot: $OUT/screenshot.png"
        sleep "$SECONDS_TO_RUN"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    '
step "done; the plug-in log is $out/standalone.log, the debug log is under $HOME_FOR_DEMO/.local/share/Morvanelle"

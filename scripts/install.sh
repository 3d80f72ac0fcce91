#!/usr/bin/env bash
# Installs the plug-in for the current user: the VST2 into ~/.vst and the VST3
# bundle into ~/.vst3, where Linux hosts look for them. Builds first.
#   scripts/install.sh              build and install
#   scripts/install.sh --no-build   install what the build folder holds
#   scripts/install.sh --uninstall  remove both again
# VST_DIR and VST3_DIR override the target folders.
set -euo pipefail
cd "$(dirname "$0")/.."

vst_dir="${VST_DIR:-$HOME/.vst}"
vst3_dir="${VST3_DIR:-$HOME/.vst3}"
build=1
case "${1:-}" in
    --no-build) build=0 ;;
    --uninstall)
        rm -f "$vst_dir/Vardo RC.so"
        rm -rf "$vst3_dir/Vardo RC.vst3"
        echo "install: removed Vardo RC from $vst_dir and $vst3_dir"
        exit 0 ;;
    "") ;;
    *) echo "usage: $0 [--no-build|--uninstall]" >&2; exit 2 ;;
esac

source scripts/build-env.sh
if [ "$build" = 1 ]; then
    scripts/setup.sh
    cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$VARDO_BUILD_DIR" --target VardoRC_VST VardoRC_VST3
fi

artefacts="$VARDO_BUILD_DIR/plugin/VardoRC_artefacts/${VARDO_BUILD_TYPE:-Release}"
vst2="$artefacts/VST/Vardo RC.so"
vst3="$artefacts/VST3/Vardo RC.vst3"
for built in "$vst2" "$vst3"; do
    if [ ! -e "$built" ]; then
        echo "install: $built is missing; run without --no-build" >&2
        exit 1
    fi
done

mkdir -p "$vst_dir" "$vst3_dir"
# Copy beside the old one, then rename over it: a host scanning the folder
# never sees a half-written plug-in.
cp "$vst2" "$vst_dir/.Vardo RC.so.new"
mv -f "$vst_dir/.Vardo RC.so.new" "$vst_dir/Vardo RC.so"
rm -rf "$vst3_dir/.Vardo RC.vst3.new"
cp -R "$vst3" "$vst3_dir/.Vardo RC.vst3.new"
rm -rf "$vst3_dir/Vardo RC.vst3"
mv "$vst3_dir/.Vardo RC.vst3.new" "$vst3_dir/Vardo RC.vst3"

echo "install: VST2 -> $vst_dir/Vardo RC.so"
echo "install: VST3 -> $vst3_dir/Vardo RC.vst3"
echo "install: rescan plug-ins in your host; the plug-in finds the unit on the local network by itself"

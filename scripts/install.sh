#!/usr/bin/env bash
# Installs the plug-in for the current user, where Linux hosts look for it:
#   VST2        ~/.vst/Vardo RC.so and ~/.lxvst/Vardo RC.so (Ardour reads ~/.lxvst)
#   VST3        ~/.vst3/Vardo RC.vst3
#   LV2         ~/.lv2/Vardo RC.lv2
#   CLAP        ~/.clap/Vardo RC.clap (where the build has it: it needs ../shared/third_party)
#   Standalone  ~/.local/bin/vardo-rc, with a desktop entry (~/.local/share/applications/vardo-rc.desktop)
#               and the maker's logo as its icon (~/.local/share/icons/vardo-rc.png),
#               so it starts from the desktop's menu
# Builds first.
#   scripts/install.sh              build and install
#   scripts/install.sh --no-build   install what the build folder holds
#   scripts/install.sh --uninstall  remove all of it again
# VST_DIR, LXVST_DIR, VST3_DIR, LV2_DIR, CLAP_DIR and BIN_DIR override the folders;
# the desktop entry and the icon follow XDG_DATA_HOME.
set -euo pipefail
cd "$(dirname "$0")/.."

vst_dir="${VST_DIR:-$HOME/.vst}"
lxvst_dir="${LXVST_DIR:-$HOME/.lxvst}"
vst3_dir="${VST3_DIR:-$HOME/.vst3}"
lv2_dir="${LV2_DIR:-$HOME/.lv2}"
clap_dir="${CLAP_DIR:-$HOME/.clap}"
bin_dir="${BIN_DIR:-$HOME/.local/bin}"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}"
desktop_file="$data_dir/applications/vardo-rc.desktop"
icon_file="$data_dir/icons/vardo-rc.png"

# Everything this installs, one path a line.
installed() {
    printf '%s\n' "$vst_dir/Vardo RC.so" "$lxvst_dir/Vardo RC.so" "$vst3_dir/Vardo RC.vst3" \
        "$lv2_dir/Vardo RC.lv2" "$clap_dir/Vardo RC.clap" "$bin_dir/vardo-rc" "$desktop_file" "$icon_file"
}

# The desktop's menu reads the entries again when told (where the tool exists).
refresh_menu() {
    if command -v update-desktop-database >/dev/null; then
        update-desktop-database -q "$data_dir/applications" 2>/dev/null || true
    fi
}

build=1
case "${1:-}" in
    --no-build) build=0 ;;
    --uninstall)
        while IFS= read -r path; do rm -rf "$path"; done < <(installed)
        refresh_menu
        echo "install: removed Vardo RC:"
        installed | sed 's/^/install:   /'
        exit 0 ;;
    "") ;;
    *) echo "usage: $0 [--no-build|--uninstall]" >&2; exit 2 ;;
esac

source scripts/build-env.sh
if [ "$build" = 1 ]; then
    scripts/setup.sh
    cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
    targets=(VardoRC_VST VardoRC_VST3 VardoRC_LV2 VardoRC_Standalone)
    # The CLAP exists where its wrapper's source does (cmake/Clap.cmake).
    clap_source="$(sed -n 's/^VARDO_CLAP_JUCE_EXTENSIONS_DIR:PATH=//p' "$VARDO_BUILD_DIR/CMakeCache.txt")"
    if [ -f "$clap_source/CMakeLists.txt" ]; then targets+=(VardoRC_CLAP); fi
    cmake --build "$VARDO_BUILD_DIR" --target "${targets[@]}"
fi

# shellcheck source=artefacts.sh
source scripts/artefacts.sh
built_artefacts install

# Copies beside the old one, then renames over it: a host scanning the folder
# never sees a half-written plug-in.
put() {
    local from="$1" dir="$2" name="$3"
    mkdir -p "$dir"
    rm -rf "${dir:?}/.$name.new"
    cp -R "$from" "$dir/.$name.new"
    rm -rf "${dir:?}/${name:?}"
    mv "$dir/.$name.new" "$dir/$name"
}

put "$vst2" "$vst_dir" "Vardo RC.so"
put "$vst2" "$lxvst_dir" "Vardo RC.so"
put "$vst3" "$vst3_dir" "Vardo RC.vst3"
put "$lv2" "$lv2_dir" "Vardo RC.lv2"
if [ -e "$clap" ]; then put "$clap" "$clap_dir" "Vardo RC.clap"; fi
put "$standalone" "$bin_dir" "vardo-rc"
put "$logo" "$(dirname "$icon_file")" "$(basename "$icon_file")"

entry="$(mktemp)"
cat >"$entry" <<EOF
[Desktop Entry]
Type=Application
Version=1.5
Name=Vardo RC
GenericName=Vardo Remote Control
Comment=Remote control for the Morvane Vardo on the studio network
Exec="$bin_dir/vardo-rc"
Icon=$icon_file
Terminal=false
Categories=AudioVideo;Audio;
Keywords=Morvane;Vardo;compressor;equaliser;remote;
EOF
put "$entry" "$(dirname "$desktop_file")" "$(basename "$desktop_file")"
rm -f "$entry"
chmod 644 "$desktop_file" "$icon_file"
refresh_menu

echo "install: VST2 -> $vst_dir/Vardo RC.so and $lxvst_dir/Vardo RC.so"
echo "install: VST3 -> $vst3_dir/Vardo RC.vst3"
echo "install: LV2 -> $lv2_dir/Vardo RC.lv2"
if [ -e "$clap" ]; then
    echo "install: CLAP -> $clap_dir/Vardo RC.clap"
else
    echo "install: CLAP not built (its wrapper's source, ../shared/third_party/clap-juce-extensions, is absent); left out"
fi
echo "install: Standalone -> $bin_dir/vardo-rc (menu entry $desktop_file)"
echo "install: rescan plug-ins in your host; the plug-in finds the unit on the local network by itself"

#!/usr/bin/env bash
# The install command puts byte-identical copies where hosts look (VST2 in
# ~/.vst and ~/.lxvst, VST3 in ~/.vst3, LV2 in ~/.lv2, the CLAP in ~/.clap
# where it was built, the Standalone with a
# desktop entry and its icon), replaces an older install, and takes all of it
# away again.
#   install-check.sh SOURCE_DIR BUILD_DIR BUILD_TYPE
set -euo pipefail
source_dir="$1"
export VARDO_BUILD_DIR="$2"
export VARDO_BUILD_TYPE="$3"
HOME="$(mktemp -d)"
export HOME
trap 'rm -rf "$HOME"' EXIT
unset XDG_DATA_HOME VST_DIR LXVST_DIR VST3_DIR LV2_DIR CLAP_DIR BIN_DIR

artefacts="$VARDO_BUILD_DIR/plugin/VardoRC_artefacts/${VARDO_BUILD_TYPE:-Release}"
logo="$VARDO_BUILD_DIR/tools/artwork/images/Morvane_Logo_WHonGR_1200x371.png"
entry="$HOME/.local/share/applications/vardo-rc.desktop"
fail() { echo "install-check: $*" >&2; exit 1; }

mkdir -p "$HOME/.vst" "$HOME/.lv2/Vardo RC.lv2" "$HOME/.clap"
echo "an older build" > "$HOME/.vst/Vardo RC.so"
echo "an older build" > "$HOME/.clap/Vardo RC.clap"
echo "an older build" > "$HOME/.lv2/Vardo RC.lv2/stale.ttl"
"$source_dir/scripts/install.sh" --no-build >/dev/null

for dir in .vst .lxvst; do
    cmp "$artefacts/VST/Vardo RC.so" "$HOME/$dir/Vardo RC.so" || fail "VST2 in ~/$dir differs from the build"
    # grep reads to the end: quitting early would break nm's pipe, a failure under pipefail.
    nm -D --defined-only "$HOME/$dir/Vardo RC.so" | grep ' VSTPluginMain$' >/dev/null || fail "VST2 in ~/$dir has no entry point"
done
diff -r "$artefacts/VST3/Vardo RC.vst3" "$HOME/.vst3/Vardo RC.vst3" || fail "VST3 bundle differs from the build"
diff -r "$artefacts/LV2/Vardo RC.lv2" "$HOME/.lv2/Vardo RC.lv2" || fail "LV2 bundle differs from the build (or an old file stayed)"
if [ -e "$artefacts/CLAP/Vardo RC.clap" ]; then
    cmp "$artefacts/CLAP/Vardo RC.clap" "$HOME/.clap/Vardo RC.clap" || fail "CLAP in ~/.clap differs from the build"
    nm -D --defined-only "$HOME/.clap/Vardo RC.clap" | grep ' clap_entry$' >/dev/null || fail "CLAP in ~/.clap has no entry point"
else
    echo "install-check: no CLAP in this build (../shared/third_party absent); its install not checked"
fi
cmp "$artefacts/Standalone/Vardo RC" "$HOME/.local/bin/vardo-rc" || fail "Standalone differs from the build"
[ -x "$HOME/.local/bin/vardo-rc" ] || fail "Standalone is not executable"
[ -z "$(find "$HOME" -name '.*.new')" ] || fail "a temporary copy was left behind"

# The menu entry starts the installed Standalone and shows the maker's logo.
[ -f "$entry" ] || fail "no desktop entry"
grep -qx "Exec=\"$HOME/.local/bin/vardo-rc\"" "$entry" || fail "the desktop entry does not start the installed Standalone"
icon="$(sed -n 's/^Icon=//p' "$entry")"
cmp "$logo" "$icon" || fail "the desktop entry's icon is not the maker's logo"
grep -qx 'Type=Application' "$entry" || fail "the desktop entry is no application"
grep -qx 'Name=Vardo RC' "$entry" || fail "the desktop entry has no name"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "the desktop entry is not valid"
fi

# lilv, as LV2 hosts use it, finds the bundle in ~/.lv2 without being told.
if command -v lv2ls >/dev/null; then
    uri="$(sed -n 's/^<\(https*:[^>]*\)>$/\1/p' "$HOME/.lv2/Vardo RC.lv2/manifest.ttl" | head -n 1)"
    (unset LV2_PATH; lv2ls) | grep -qxF "$uri" || fail "lilv does not find the LV2 ($uri) in ~/.lv2"
fi

"$source_dir/scripts/install.sh" --uninstall >/dev/null
for path in .vst/"Vardo RC.so" .lxvst/"Vardo RC.so" .vst3/"Vardo RC.vst3" .lv2/"Vardo RC.lv2" .clap/"Vardo RC.clap" .local/bin/vardo-rc \
            .local/share/applications/vardo-rc.desktop .local/share/icons/vardo-rc.png; do
    [ ! -e "$HOME/$path" ] || fail "uninstall left ~/$path"
done
echo "install-check: ok"

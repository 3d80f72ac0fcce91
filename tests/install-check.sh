#!/usr/bin/env bash
# The install command puts byte-identical copies where hosts look, replaces an
# older install, and takes both away again.
#   install-check.sh SOURCE_DIR BUILD_DIR BUILD_TYPE
set -euo pipefail
source_dir="$1"
export VARDO_BUILD_DIR="$2"
export VARDO_BUILD_TYPE="$3"
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT

artefacts="$VARDO_BUILD_DIR/plugin/VardoRC_artefacts/${VARDO_BUILD_TYPE:-Release}"
fail() { echo "install-check: $*" >&2; exit 1; }

mkdir -p "$HOME/.vst"
echo "an older build" > "$HOME/.vst/Vardo RC.so"
"$source_dir/scripts/install.sh" --no-build >/dev/null

cmp "$artefacts/VST/Vardo RC.so" "$HOME/.vst/Vardo RC.so" || fail "VST2 differs from the build"
diff -r "$artefacts/VST3/Vardo RC.vst3" "$HOME/.vst3/Vardo RC.vst3" || fail "VST3 bundle differs from the build"
[ -z "$(find "$HOME/.vst" "$HOME/.vst3" -name '.*.new')" ] || fail "a temporary copy was left behind"
# grep reads to the end: quitting early would break nm's pipe, a failure under pipefail.
nm -D --defined-only "$HOME/.vst/Vardo RC.so" | grep ' VSTPluginMain$' >/dev/null || fail "installed VST2 has no entry point"

"$source_dir/scripts/install.sh" --uninstall >/dev/null
[ ! -e "$HOME/.vst/Vardo RC.so" ] && [ ! -e "$HOME/.vst3/Vardo RC.vst3" ] || fail "uninstall left files"
echo "install-check: ok"

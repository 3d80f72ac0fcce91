#!/usr/bin/env bash
# The Debian package, as a user gets it: made from the build folder by
# scripts/package.sh, checked by lintian (no errors), installed with dpkg -i,
# found by each host's own scanner in the system's plug-in folders, removed
# with dpkg --purge without a trace. Installing runs in a mount namespace of
# the test's own, with writable overlays over /usr, /var and /etc: dpkg, its
# database, its dependency check and the triggers it sets off are the
# system's, and nothing of it reaches the real folders. Run by CTest inside
# scripts/netjail (the scanners load the plug-in).
#   package-test.sh SOURCE_DIR BUILD_DIR BUILD_TYPE LV2_URI
# Exit 77 (skipped) when dpkg-deb, dpkg-shlibdeps or lintian is not installed.
set -euo pipefail

if [ "${1:-}" = --in-overlay ]; then
    phase=installed
    shift
fi
source_dir="$1" build_dir="$2" build_type="$3" uri="$4"

failures=0
fail() { echo "package-test: FAIL $*"; failures=$((failures + 1)); }

# Inside the mount namespace: install, look, remove.
installed_checks() {
    local deb="$1" ovl="$work/overlay"
    mkdir -p "$ovl"
    mount -t tmpfs vardo-package "$ovl"
    for dir in usr var etc; do
        mkdir -p "$ovl/$dir-upper" "$ovl/$dir-work"
        mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$ovl/$dir-upper,workdir=$ovl/$dir-work" "/$dir"
    done

    # The plug-in folders no other package made go again with the package.
    local own_dirs=() dir
    for dir in /usr/lib/lxvst /usr/lib/vst3 /usr/lib/lv2 /usr/lib/clap; do [ -e "$dir" ] || own_dirs+=("$dir"); done

    dpkg -i "$deb" >"$work/dpkg-install.log" 2>&1 || { cat "$work/dpkg-install.log"; fail "dpkg -i failed"; return; }
    dpkg-query -W -f='${Status} ${Version}\n' vardo-rc | grep -q '^install ok installed ' ||
        fail "dpkg does not list vardo-rc as installed"
    echo "package-test: dpkg -i: $(dpkg-query -W -f='${Package} ${Version} ${Status}' vardo-rc)"
    dpkg -L vardo-rc >"$work/files.txt"

    # LV2: lilv's default search path, LV2_PATH unset.
    if command -v lv2ls >/dev/null; then
        (unset LV2_PATH; lv2ls) | grep -qxF "$uri" || fail "lv2ls does not list $uri"
        bundle="$(unset LV2_PATH; lv2info "$uri" | sed -n 's/^\tBundle: *//p')"
        [ "$bundle" = "file:///usr/lib/lv2/Vardo%20RC.lv2/" ] || fail "lilv finds the LV2 at '$bundle'"
        echo "package-test: lilv: $uri in $bundle"
    else
        echo "package-test: lilv-utils not installed; the LV2 is not looked for"
    fi

    # VST3 and VST2: every plug-in in the system folders through Ardour's scanners.
    local ardour_lib=/usr/lib/ardour7 found
    if [ -x "$ardour_lib/ardour-vst3-scanner" ]; then
        for bundle in /usr/lib/vst3/*.vst3; do
            LD_LIBRARY_PATH="$ardour_lib" "$ardour_lib/ardour-vst3-scanner" -f "$bundle" >"$work/vst3-scan.log" 2>&1 || true
            found="$(sed -n 's/^\[Info\]: Found Plugin: //p' "$work/vst3-scan.log")"
            echo "package-test: Ardour's VST3 scanner: $bundle: ${found:-nothing}"
            [ "$found" = "Vardo RC" ] || { cat "$work/vst3-scan.log"; fail "Ardour's VST3 scanner does not find Vardo RC in $bundle"; }
        done
        for plugin in /usr/lib/lxvst/*.so; do
            LD_LIBRARY_PATH="$ardour_lib" "$ardour_lib/ardour-vst-scanner" -f "$plugin" >"$work/vst2-scan.log" 2>&1 || true
            found="$(sed -n 's/^\[Info\]: Found Plugin: //p' "$work/vst2-scan.log")"
            echo "package-test: Ardour's VST2 scanner: $plugin: ${found:-nothing}"
            [[ "$found" == *" Vardo RC" ]] || { cat "$work/vst2-scan.log"; fail "Ardour's VST2 scanner does not find Vardo RC in $plugin"; }
        done
    else
        echo "package-test: Ardour's scanners not installed; the VST3 and VST2 are not scanned"
    fi

    # VST2 and CLAP through qtractor's scanner (its Debian build has no VST3).
    local qtractor_scan=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
    if [ -x "$qtractor_scan" ]; then
        local requests=()
        for plugin in /usr/lib/lxvst/*.so; do requests+=("VST:$plugin"); done
        for plugin in /usr/lib/clap/*.clap; do [ -e "$plugin" ] && requests+=("CLAP:$plugin"); done
        printf '%s\n' "${requests[@]}" | timeout 60 "$qtractor_scan" >"$work/qtractor-scan.log" 2>&1 || true
        sed 's/^/package-test: qtractor: /' "$work/qtractor-scan.log"
        grep -q '^VST|Vardo RC|2:2|' "$work/qtractor-scan.log" || fail "qtractor's scanner does not find the VST2 in /usr/lib/lxvst"
        if [ -e "/usr/lib/clap/Vardo RC.clap" ]; then
            grep -q '^CLAP|Vardo RC|' "$work/qtractor-scan.log" || fail "qtractor's scanner does not find the CLAP in /usr/lib/clap"
        fi
    else
        echo "package-test: qtractor not installed; the VST2 and CLAP are not scanned by it"
    fi

    # The Standalone on the search path, its menu entry, icon and manual page.
    [ "$(command -v vardo-rc)" = /usr/bin/vardo-rc ] || fail "vardo-rc is not /usr/bin/vardo-rc on the search path"
    grep -qx 'Exec=vardo-rc' /usr/share/applications/vardo-rc.desktop || fail "the menu entry does not start vardo-rc"
    grep -qx 'Icon=vardo-rc' /usr/share/applications/vardo-rc.desktop || fail "the menu entry names no icon vardo-rc"
    [ "$(file -b /usr/share/icons/hicolor/256x256/apps/vardo-rc.png | cut -d, -f1-2)" = "PNG image data, 256 x 256" ] ||
        fail "the icon is no 256 x 256 PNG"
    if command -v man >/dev/null; then
        man -w vardo-rc >/dev/null 2>&1 || fail "man finds no page for vardo-rc"
    fi

    dpkg --purge vardo-rc >"$work/dpkg-purge.log" 2>&1 || { cat "$work/dpkg-purge.log"; fail "dpkg --purge failed"; }
    if dpkg-query -W -f='${Status}\n' vardo-rc 2>/dev/null | grep -q 'installed$'; then
        fail "dpkg still lists vardo-rc after the purge"
    fi
    # Nothing of the package stays: not its files, nor its folders, nor dpkg's record of it.
    local left
    left="$(while IFS= read -r path; do
        [ -e "$path" ] && [ ! -d "$path" ] && echo "$path"
        [ -d "$path" ] && [[ "$path" == *Vardo* || "$path" == *vardo-rc* ]] && echo "$path"
    done <"$work/files.txt"; find "$ovl/usr-upper" "$ovl/var-upper" "$ovl/etc-upper" \( -iname '*vardo*' \) -print)" || true
    for dir in "${own_dirs[@]}"; do [ ! -e "$dir" ] || left+=" $dir"; done
    [ -z "$left" ] || fail "left after the purge: $left"
    if command -v lv2ls >/dev/null && (unset LV2_PATH; lv2ls) | grep -qxF "$uri"; then
        fail "lilv still finds $uri"
    fi
    echo "package-test: dpkg --purge: $(grep -c . "$work/files.txt") paths of the package gone, nothing of it left in /usr, /var or /etc"
}

if [ "${phase:-}" = installed ]; then
    work="$5"
    installed_checks "$6"
    exit $((failures != 0))
fi

for tool in dpkg-deb dpkg-shlibdeps lintian; do
    if ! command -v "$tool" >/dev/null; then
        echo "package-test: $tool not installed (Debian packages dpkg-dev, lintian); skipped"
        exit 77
    fi
done
if [ "$(id -u)" -ne 0 ] || [ -z "$(ip -o link show lo 2>/dev/null)" ]; then
    echo "package-test: must run as root inside scripts/netjail" >&2
    exit 1
fi

work="$(mktemp -d /tmp/vardo-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME"

VARDO_BUILD_DIR="$build_dir" VARDO_BUILD_TYPE="$build_type" VARDO_PACKAGE_DIR="$work" \
    "$source_dir/scripts/package.sh" --no-build | sed 's/^/package-test: /'
debs=("$work"/vardo-rc_*_"$(dpkg --print-architecture)".deb)
deb="${debs[0]}"
[ -f "$deb" ] || { echo "package-test: FAIL scripts/package.sh made no package" >&2; exit 1; }
echo "package-test: $(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "package-test: Depends: $(dpkg-deb -f "$deb" Depends)"

# What the package holds: each format where hosts look, the CLAP exactly when the build made it.
dpkg-deb -c "$deb" >"$work/contents.txt"
for path in "./usr/lib/lxvst/Vardo RC.so" "./usr/lib/vst3/Vardo RC.vst3/Contents/x86_64-linux/Vardo RC.so" \
            "./usr/lib/lv2/Vardo RC.lv2/Vardo RC.so" "./usr/lib/lv2/Vardo RC.lv2/manifest.ttl" ./usr/bin/vardo-rc \
            ./usr/share/applications/vardo-rc.desktop ./usr/share/icons/hicolor/256x256/apps/vardo-rc.png \
            ./usr/share/man/man1/vardo-rc.1.gz ./usr/share/doc/vardo-rc/copyright ./usr/share/doc/vardo-rc/changelog.gz; do
    grep -qF " $path" "$work/contents.txt" || fail "the package holds no $path"
done
clap_built="$build_dir/plugin/VardoRC_artefacts/$build_type/CLAP/Vardo RC.clap"
if [ -e "$clap_built" ]; then
    grep -qF " ./usr/lib/clap/Vardo RC.clap" "$work/contents.txt" || fail "the build made a CLAP, the package holds none"
else
    ! grep -qF "./usr/lib/clap" "$work/contents.txt" || fail "the package holds a CLAP the build did not make"
fi
[ -z "$(awk '$2 != "root/root"' "$work/contents.txt")" ] || fail "files not owned by root: $(awk '$2 != "root/root"' "$work/contents.txt")"
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
while IFS= read -r -d '' binary; do
    file -b "$binary" | grep -q ', stripped' || fail "not stripped: ${binary#"$work/unpacked"}"
done < <(find "$work/unpacked" -type f \( -name '*.so' -o -name '*.clap' -o -path '*/usr/bin/*' \) -print0)

# lintian: every finding shown, errors fail.
lintian --display-info --pedantic "$deb" >"$work/lintian.txt" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.txt" | sed 's/^/package-test: lintian: /' || true
if grep -q '^E:' "$work/lintian.txt"; then fail "lintian reports errors"; fi
echo "package-test: lintian: $(grep -c '^E:' "$work/lintian.txt") errors, $(grep -c '^W:' "$work/lintian.txt") warnings, $(grep -c '^[IP]:' "$work/lintian.txt") notes"

status=0
unshare --mount --propagation private -- "$0" --in-overlay "$source_dir" "$build_dir" "$build_type" "$uri" "$work" "$deb" || status=$?
[ "$status" -eq 0 ] || failures=$((failures + 1))
# The real system untouched.
! dpkg-query -W vardo-rc >/dev/null 2>&1 || fail "vardo-rc reached the system's own dpkg database"

if [ "$failures" -ne 0 ]; then
    echo "package-test: $failures check(s) failed"
    exit 1
fi
echo "package-test: PASS"

#!/usr/bin/env bash
# Makes the Debian package vardo-rc_<version>_amd64.deb (the version is the
# CMake project's) from a build folder, for a system-wide install where Linux
# hosts look without being told:
#   VST2        /usr/lib/lxvst/Vardo RC.so
#   VST3        /usr/lib/vst3/Vardo RC.vst3
#   LV2         /usr/lib/lv2/Vardo RC.lv2
#   CLAP        /usr/lib/clap/Vardo RC.clap (when the build made it)
#   Standalone  /usr/bin/vardo-rc, its menu entry and icon, its manual page
# Binaries stripped, dependencies from dpkg-shlibdeps, built by dpkg-deb with
# root as the owner of every file. Builds first.
#   scripts/package.sh              build, then package
#   scripts/package.sh --no-build   package what the build folder holds
# VARDO_BUILD_DIR names the build folder (default build/); the package is
# written there, or into VARDO_PACKAGE_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

build=1
case "${1:-}" in
    --no-build) build=0 ;;
    "") ;;
    *) echo "usage: $0 [--no-build]" >&2; exit 2 ;;
esac

source scripts/build-env.sh
for tool in dpkg-deb dpkg-shlibdeps strip gzip; do
    command -v "$tool" >/dev/null || { echo "package: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ "$build" = 1 ]; then
    scripts/setup.sh
    cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
    targets=(VardoRC_VST VardoRC_VST3 VardoRC_LV2 VardoRC_Standalone)
    # The CLAP target exists only in builds that make one.
    if cmake --build "$VARDO_BUILD_DIR" --target help | grep -q '^VardoRC_CLAP:'; then targets+=(VardoRC_CLAP); fi
    cmake --build "$VARDO_BUILD_DIR" --target "${targets[@]}"
fi

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$VARDO_BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)"
[ -n "$version" ] || { echo "package: $VARDO_BUILD_DIR is not configured; run without --no-build" >&2; exit 1; }
changelog_version="$(sed -n '1s/^vardo-rc (\([^)]*\)).*/\1/p' packaging/changelog)"
if [ "$changelog_version" != "$version" ]; then
    echo "package: packaging/changelog starts at $changelog_version, the project is $version: add an entry" >&2
    exit 1
fi
arch="$(dpkg --print-architecture)"

# shellcheck source=artefacts.sh
source scripts/artefacts.sh
built_artefacts package

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
doc="$root/usr/share/doc/vardo-rc"
mkdir -p "$root/DEBIAN" "$root/usr/lib/lxvst" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/bin" \
    "$root/usr/share/applications" "$root/usr/share/icons/hicolor/256x256/apps" "$root/usr/share/man/man1" \
    "$doc"
cp -p "$vst2" "$root/usr/lib/lxvst/"
cp -Rp "$vst3" "$root/usr/lib/vst3/"
cp -Rp "$lv2" "$root/usr/lib/lv2/"
formats="VST2, VST3, LV2"
if [ -e "$clap" ]; then
    mkdir -p "$root/usr/lib/clap"
    cp -Rp "$clap" "$root/usr/lib/clap/"
    formats+=", CLAP"
else
    echo "package: no CLAP in this build ($clap); the package holds VST2, VST3, LV2 and the Standalone"
fi
cp -p "$standalone" "$root/usr/bin/vardo-rc"
install -m 644 packaging/vardo-rc.desktop "$root/usr/share/applications/vardo-rc.desktop"
python3 packaging/make-icon.py "$logo" 256 "$root/usr/share/icons/hicolor/256x256/apps/vardo-rc.png"
gzip -9n <packaging/vardo-rc.1 >"$root/usr/share/man/man1/vardo-rc.1.gz"
install -m 644 packaging/copyright "$doc/copyright"
gzip -9n <packaging/changelog >"$doc/changelog.gz"

# Debug symbols and notes out; the dynamic symbols hosts look up (VSTPluginMain,
# GetPluginFactory, lv2_descriptor, clap_entry) stay. Plug-ins are loaded, not
# run: no execute bit on them.
mapfile -d '' binaries < <(find "$root/usr" -type f \( -name '*.so' -o -path "$root/usr/bin/*" \) -print0)
if [ -e "$root/usr/lib/clap" ]; then
    mapfile -d '' -O "${#binaries[@]}" binaries < <(find "$root/usr/lib/clap" -type f -print0)
fi
strip --strip-unneeded --remove-section=.comment --remove-section=.note "${binaries[@]}"
find "$root" -type d -exec chmod 755 {} +
find "$root/usr" -type f -exec chmod 644 {} +
chmod 755 "$root/usr/bin/vardo-rc"

# The libraries the binaries are linked against, as dpkg-shlibdeps names them
# (it wants a debian/control beside it). The framework opens X11 and its
# extensions with dlopen at run time, where dpkg-shlibdeps cannot see them.
mkdir -p "$work/src/debian"
printf 'Source: vardo-rc\n\nPackage: vardo-rc\nArchitecture: any\n' >"$work/src/debian/control"
depends="$(cd "$work/src" && dpkg-shlibdeps -O "${binaries[@]}" 2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')" || {
    cat "$work/shlibdeps.log" >&2; exit 1; }
depends+=", libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2"

cat >"$root/DEBIAN/control" <<EOF
Package: vardo-rc
Version: $version
Architecture: $arch
Maintainer: Vardo RC developers <vardo-rc@example.com>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: sound
Priority: optional
Homepage: http://www.example.com/
Description: remote control for the Morvane Vardo (plug-ins and standalone)
 Vardo RC remote-controls the Morvane "Vardo", a stereo compressor and
 equaliser on the studio network, from a digital audio workstation. It
 mirrors the unit's 9 knobs and 4 switches as 13 host-automatable
 parameters, sends every change to the unit, follows the controls turned by
 hand on the unit, finds the unit on the local network by itself and keeps
 presets and host state. Audio passes through unchanged.
 .
 This package holds the plug-in as $formats, where Linux hosts look
 for plug-ins, and the standalone program vardo-rc with its menu entry.
EOF
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

out_dir="${VARDO_PACKAGE_DIR:-$VARDO_BUILD_DIR}"
mkdir -p "$out_dir"
deb="$out_dir/vardo-rc_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "package: $deb ($(du -h "$deb" | cut -f1); $formats and the Standalone)"

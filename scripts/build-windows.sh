#!/usr/bin/env bash
# The Windows build: the VST3 and the Standalone, 64-bit, cross-compiled here
# with Debian's mingw-w64 and linked statically, from the upstream framework
# tree in ../shared/third_party/juce-7.0.5 (Debian's is unbundled and cannot
# build for Windows). Makes out/windows/vardo-rc-<version>-windows-x64.zip
# with "Vardo RC.vst3" and "Vardo RC.exe".
#   scripts/build-windows.sh           build and zip
#   scripts/build-windows.sh --check   also build the Windows checks and run
#                                      them under Wine, in a network jail
#                                      (tests/windows/wine-checks.sh)
# Exit 77 (left out) when the framework tree or the cross compiler is absent.
# VARDO_WINDOWS_BUILD_DIR (default build-windows) is the build folder; the
# pictures come from the native build's artwork program (VARDO_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-env.sh

check=0
[ "${1:-}" = "--check" ] && check=1

juce_dir="${VARDO_JUCE_SOURCE_DIR:-$PWD/../shared/third_party/juce-7.0.5}"
if [ ! -f "$juce_dir/CMakeLists.txt" ]; then
    echo "build-windows: the Windows build is left out: no upstream framework tree at $juce_dir"
    exit 77
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "build-windows: the Windows build is left out: mingw-w64 is not installed (scripts/setup.sh installs it)"
    exit 77
fi

build="${VARDO_WINDOWS_BUILD_DIR:-$PWD/build-windows}"
version="$(sed -n 's/^project(VardoRC VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"

# The pictures, rendered by the native build's program.
cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$VARDO_BUILD_DIR" --target vardo-artwork
artwork="$VARDO_BUILD_DIR/tools/artwork/vardo-artwork"

# The framework's VST3 step runs Windows' attrib on the bundle when an icon
# is set: a stand-in that does nothing, first on the PATH.
tools="$build/host-tools"
mkdir -p "$tools"
printf '#!/bin/sh\nexit 0\n' >"$tools/attrib"
chmod +x "$tools/attrib"
export PATH="$tools:$PATH"

start=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DVARDO_JUCE_SOURCE_DIR="$juce_dir" \
    -DVARDO_ARTWORK_EXECUTABLE="$artwork" \
    -DVARDO_BUILD_TESTS="$([ $check = 1 ] && echo ON || echo OFF)" \
    -DVARDO_BUILD_BENCHMARKS=OFF -DVARDO_WARNINGS_AS_ERRORS=ON >/dev/null
targets=(VardoRC_VST3 VardoRC_Standalone)
[ $check = 1 ] && targets+=(vardo_windows_tests vardo_vst3_host)
cmake --build "$build" --target "${targets[@]}"
echo "build-windows: built in $(($(date +%s) - start)) s"

artefacts="$build/plugin/VardoRC_artefacts/Release"
vst3="$artefacts/VST3/Vardo RC.vst3"
exe="$artefacts/Standalone/Vardo RC.exe"

# Linked statically: no MinGW runtime DLL may be needed beside the plug-in.
for binary in "$vst3/Contents/x86_64-win/Vardo RC.vst3" "$exe"; do
    imports="$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')"
    if grep -qiE 'libstdc|libgcc|winpthread' <<<"$imports"; then
        echo "build-windows: $(basename "$binary") needs MinGW's runtime: $imports" >&2
        exit 1
    fi
    echo "build-windows: $(basename "$binary"): $(stat -c %s "$binary") bytes, imports $imports"
done

mkdir -p out/windows
zip="out/windows/vardo-rc-$version-windows-x64.zip"
python3 - "$zip" "$vst3" "$exe" <<'PY'
import os, sys, zipfile
target, bundle, exe = sys.argv[1:]
with zipfile.ZipFile(target + ".new", "w", zipfile.ZIP_DEFLATED) as z:
    for root, _, files in os.walk(bundle):
        for f in sorted(files):
            path = os.path.join(root, f)
            z.write(path, os.path.relpath(path, os.path.dirname(bundle)))
    z.write(exe, os.path.basename(exe))
os.replace(target + ".new", target)
PY
echo "build-windows: $zip ($(stat -c %s "$zip") bytes)"

if [ $check = 1 ]; then
    cmake --build "$VARDO_BUILD_DIR" --target unit-sim
    scripts/netjail tests/windows/wine-checks.sh "$build" "$VARDO_BUILD_DIR/tools/unit-sim/unit-sim" "$build/test-artifacts"
fi

#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and
# the demo need. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
    # toolchain and build
    build-essential cmake ninja-build ccache pkg-config git
    clang-14 libclang-rt-14-dev
    # the framework and the VST2 interface headers
    juce-modules-source fst-dev
    # the framework's system libraries (unbundled on Debian)
    libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    # the typefaces the artwork program prints with
    fonts-urw-base35
    # tests and benchmarks
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    # Linux hosts the tests load the plug-in in: lilv's tools (LV2), Ardour 7
    lilv-utils ardour
    # LV2's reference host with the JACK server's dummy driver, and lilv to write its states;
    # the CLAP scanner of qtractor
    jalv jackd2 liblilv-dev qtractor
    # the Debian package and its checks
    dpkg-dev fakeroot lintian
    # the Windows build (cross compiler) and its checks (Wine 8)
    g++-mingw-w64-x86-64-posix wine wine64
    # isolated networks, virtual display and screenshots
    iproute2 util-linux procps xvfb xauth x11-utils xdotool imagemagick
    # the benchmark table
    python3
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

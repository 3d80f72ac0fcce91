#!/usr/bin/env bash
# The project's test command: installs what is missing, builds everything and
# runs every test. Each test process runs in a network namespace of its own
# (scripts/netjail), so nothing it sends can leave loopback. Then the threaded
# core's tests run again under ThreadSanitizer (build-tsan; any report fails),
# each libFuzzer target runs briefly from its seeds (clang-14 build in
# build-fuzz), and the Windows build is cross-built and checked under Wine
# (scripts/build-windows.sh).
#   scripts/test.sh [ctest arguments]   with arguments, only the chosen tests run (no fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
source scripts/build-env.sh

cmake -S . -B "$VARDO_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDO_WARNINGS_AS_ERRORS=ON
cmake --build "$VARDO_BUILD_DIR"
ctest --test-dir "$VARDO_BUILD_DIR" --output-on-failure -j2 --timeout 600 "$@"

if [ $# -eq 0 ]; then
    scripts/sanitizers.sh tsan-core

    VARDO_FUZZ_SMOKE_SECONDS="${VARDO_FUZZ_SMOKE_SECONDS:-10}" scripts/fuzz.sh --smoke

    # The Windows build, cross-built and checked under Wine in a network jail;
    # left out (exit 77, said once) where the framework tree it needs is absent.
    status=0
    scripts/build-windows.sh --check || status=$?
    if [ "$status" -eq 77 ]; then
        echo "test: the Windows checks were left out (see above); they did not pass or fail"
    elif [ "$status" -ne 0 ]; then
        exit "$status"
    fi
fi

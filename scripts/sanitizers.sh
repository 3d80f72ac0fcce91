#!/usr/bin/env bash
# Builds the project with a sanitizer and runs every test in that build but
# those in hosts built without it (Ardour, label daw, and pluginval): such a
# host cannot load an instrumented plug-in, so the presets leave them out.
#   scripts/sanitizers.sh [asan|tsan|all]   (default: all)
# asan is AddressSanitizer with UndefinedBehaviorSanitizer and LeakSanitizer
# (build-asan), tsan is ThreadSanitizer (build-tsan). Any report fails the
# test that caused it. Each test runs in its own network namespace, as in
# scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

which="${1:-all}"
case "$which" in
    asan) presets=(asan) ;;
    tsan) presets=(tsan) ;;
    all) presets=(asan tsan) ;;
    *)
        echo "usage: $0 [asan|tsan|all]" >&2
        exit 2
        ;;
esac

scripts/setup.sh
source scripts/build-env.sh

# Every finding ends the process with an error, so ctest sees it as a failure.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

status=0
for preset in "${presets[@]}"; do
    echo "=== $preset ==="
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j2
    echo "$preset: the Ardour (label daw) and pluginval tests are left out: those hosts are not built with the sanitizer and cannot load an instrumented plug-in (scripts/test.sh runs them)"
    if ! ctest --preset "$preset" -j2 --timeout 600; then
        status=1
    fi
done
exit $status

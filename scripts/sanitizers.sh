#!/usr/bin/env bash
# Builds the project with a sanitizer and runs every test in that build but
# those in hosts built without it (Ardour, label daw, and pluginval): such a
# host cannot load an instrumented plug-in, so the presets leave them out.
#   scripts/sanitizers.sh [asan|tsan|all|tsan-core]   (default: all)
# asan is AddressSanitizer with UndefinedBehaviorSanitizer and LeakSanitizer
# (build-asan), tsan is ThreadSanitizer (build-tsan). Any report fails the
# test that caused it. Each test runs in its own network namespace, as in
# scripts/test.sh.
# tsan-core (run by scripts/test.sh) builds only the three test programs in
# build-tsan and runs their tests: the threaded core (the directory, the
# link, the unit watch, the knob sender, the socket layer, the edit session,
# the picture decoding, the late-unit and two-computer tests) without the
# format wrappers and the hosts' tests.
set -euo pipefail
cd "$(dirname "$0")/.."

which="${1:-all}"
case "$which" in
    asan) presets=(asan) ;;
    tsan) presets=(tsan) ;;
    all) presets=(asan tsan) ;;
    tsan-core) presets=(tsan-core) ;;
    *)
        echo "usage: $0 [asan|tsan|all|tsan-core]" >&2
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
core_programs=(vardo_unit_tests vardo_integration_tests vardo_editor_tests)
# Tests under those labels that need what tsan-core does not build (the
# plug-in binaries, the artwork program, the scenario runner), and the
# keyboard tests: they drive the X server's focus, which under the
# sanitizer's load moves too late for a key pressed once, and they run no
# thread of the plug-in's that the other editor tests do not.
core_leave_out='^(install\.check|editor\.standalone-screens|artwork\..*|scenarios\..*|KeyboardTest\..*)$'

for preset in "${presets[@]}"; do
    echo "=== $preset ==="
    if [ "$preset" = tsan-core ]; then
        started=$SECONDS
        cmake --preset tsan >/dev/null
        cmake --build --preset tsan -j2 --target "${core_programs[@]}"
        built=$SECONDS
        if ! ctest --preset tsan -j2 --timeout 600 -L '^(unit|integration|editor)$' -E "$core_leave_out"; then
            status=1
        fi
        echo "tsan-core: build $((built - started)) s, tests $((SECONDS - built)) s"
        continue
    fi
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j2
    echo "$preset: the Ardour (label daw) and pluginval tests are left out: those hosts are not built with the sanitizer and cannot load an instrumented plug-in (scripts/test.sh runs them)"
    if ! ctest --preset "$preset" -j2 --timeout 600; then
        status=1
    fi
done
exit $status

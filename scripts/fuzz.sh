#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, address and undefined-behaviour
# sanitizers, leak detection on) in build-fuzz and runs each inside its own
# network namespace (scripts/netjail) from its seed corpus in fuzz/corpus.
#
#   scripts/fuzz.sh --smoke               each target for VARDO_FUZZ_SMOKE_SECONDS (25 s);
#                                         fails on any crash, leak, time-out or out-of-memory
#   scripts/fuzz.sh --long [SECONDS]      each target for SECONDS (600), two at a time
#                                         (VARDO_FUZZ_PARALLEL), with a table of figures
#   scripts/fuzz.sh --seeds               captures the seed corpora anew (the simulator's
#                                         traffic, the plug-in's own chunks and presets, and
#                                         small pictures stored by the picture codec);
#                                         the regression inputs fuzz/corpus/*/regress-* stay
#   scripts/fuzz.sh --build               builds only
# Any other arguments after the mode, or the targets named in VARDO_FUZZ_TARGETS,
# narrow the run: scripts/fuzz.sh --smoke fuzz_chunk
#
# New inputs go to build-fuzz/fuzz-work/TARGET, findings to
# build-fuzz/fuzz-findings/TARGET, logs to build-fuzz/fuzz-logs; the committed
# seeds in fuzz/corpus are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(fuzz_feedback fuzz_device_pages fuzz_discovery fuzz_chunk fuzz_preset fuzz_pictures)
mode="${1:---smoke}"
shift || true
seconds=""
if [ "$mode" = "--long" ] && [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
    seconds="$1"
    shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    read -r -a targets <<< "${VARDO_FUZZ_TARGETS:-${all_targets[*]}}"
fi

case "$mode" in
    --smoke) seconds="${VARDO_FUZZ_SMOKE_SECONDS:-25}"; parallel=1 ;;
    --long) seconds="${seconds:-600}"; parallel="${VARDO_FUZZ_PARALLEL:-2}" ;;
    --seeds|--build) ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
esac

scripts/setup.sh
source scripts/build-env.sh
build=build-fuzz

cmake --preset fuzz >/dev/null
cmake --build "$build" --target vardo-fuzzers

if [ "$mode" = "--build" ]; then
    exit 0
fi

if [ "$mode" = "--seeds" ]; then
    cmake -S tools/unit-sim -B "$build/unit-sim" -G Ninja -DUNIT_SIM_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build/unit-sim" --target unit-sim
    # Captured seeds are made anew; the regression inputs (regress-*) stay.
    find fuzz/corpus -type f ! -name 'regress-*' -delete
    scripts/netjail python3 fuzz/make_seeds.py "$build/unit-sim/unit-sim" fuzz/corpus
    for t in fuzz_chunk fuzz_preset fuzz_pictures; do
        VARDO_FUZZ_WRITE_SEEDS="$PWD/fuzz/corpus/$t" scripts/netjail "$build/fuzz/$t" >/dev/null 2>&1
    done
    for t in "${all_targets[@]}"; do
        echo "seeds: $t $(ls "fuzz/corpus/$t" | wc -l) files, $(du -sh "fuzz/corpus/$t" | cut -f1)"
    done
    exit 0
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$PWD/fuzz/ubsan.supp}"
mkdir -p "$build/fuzz-logs"

# The largest input each target takes in real use, so the fuzzer explores up
# to it: a UDP datagram; an HTTP answer (the client's buffer less one byte);
# the discovery harness's own bound; a host chunk or preset file, for which
# 1 MB is far above what the plug-in writes and what a project would hold.
# The stored pictures are the exception: the plug-in's own (up to 1.6 MB) are
# built with it, not taken from outside, and every part of their format shows
# in a picture of a few KB; 16 KB is four times the largest seed and keeps
# each input's decoding short.
max_len_of() {
    case "$1" in
        fuzz_feedback) echo 65507 ;;
        fuzz_device_pages) echo 524287 ;;
        fuzz_discovery) echo 16384 ;;
        fuzz_chunk | fuzz_preset) echo 1048576 ;;
        fuzz_pictures) echo 16384 ;;
        *) echo 4096 ;;
    esac
}

run_one() {
    local t="$1"
    local work="$build/fuzz-work/$t" findings="$build/fuzz-findings/$t" log="$build/fuzz-logs/$t.log"
    # Findings count per run; the last run's stay beside, in TARGET.previous.
    if [ -d "$findings" ]; then
        rm -rf "$findings.previous"
        mv "$findings" "$findings.previous"
    fi
    mkdir -p "$work" "$findings"
    local status=0
    # -timeout: one input taking longer is a hang; -rss_limit_mb: a runaway is a finding too.
    scripts/netjail "$build/fuzz/$t" \
        -max_total_time="$seconds" -max_len="$(max_len_of "$t")" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" "fuzz/corpus/$t" >"$log" 2>&1 || status=$?
    echo "$status" >"$log.status"
}

summary() {
    local t="$1" log="$build/fuzz-logs/$1.log"
    local status execs rate cov ft corpus findings
    status="$(cat "$log.status")"
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
    cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
    ft="$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
    corpus="$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -1 | cut -d' ' -f2)"
    findings="$(find "$build/fuzz-findings/$t" -type f | wc -l)"
    printf '%-18s %6s %10s %7s %6s %6s %12s %8s\n' "$t" "$status" "${execs:-?}" "${rate:-?}" \
        "${cov:-?}" "${ft:-?}" "${corpus:-?}" "$findings"
    [ "$status" = 0 ] && [ "$findings" = 0 ]
}

echo "fuzz: ${targets[*]} for ${seconds}s each, $parallel at a time (logs in $build/fuzz-logs)"
started=$SECONDS
running=0
for t in "${targets[@]}"; do
    run_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

failed=0
printf '%-18s %6s %10s %7s %6s %6s %12s %8s\n' target exit execs exec/s cov ft corpus findings
for t in "${targets[@]}"; do
    summary "$t" || failed=$((failed + 1))
done
echo "fuzz: $((SECONDS - started)) s in all"

if [ "$failed" -ne 0 ]; then
    for t in "${targets[@]}"; do
        if [ "$(cat "$build/fuzz-logs/$t.log.status")" != 0 ]; then
            echo "---- $t (last lines of $build/fuzz-logs/$t.log)"
            tail -40 "$build/fuzz-logs/$t.log"
        fi
    done
    echo "fuzz: $failed target(s) failed; inputs that fail are in $build/fuzz-findings"
    exit 1
fi
echo "fuzz: ${#targets[@]} passed, 0 failed"

#!/usr/bin/env bash
# Builds the libFuzzer harnesses (tests/fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each one on a copy of its seed corpus.
#
#   scripts/fuzz.sh [SECONDS_PER_HARNESS]      default: 20
#
# With CI set, each harness only replays its corpus (-runs=0), a quick check
# that no known input crashes. Any crash or sanitizer report fails the script;
# the input that caused it is left in BUILD_DIR/fuzz-out/NAME/ (crash-*, leak-*,
# timeout-*) and belongs in tests/fuzz/corpus/NAME/ once the fault is fixed.
# Build folder: FUZZ_BUILD_DIR, default build-fuzz.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${FUZZ_BUILD_DIR:-$root/build-fuzz}")
seconds=${1:-20}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
harnesses=(config_main config_opt dictionary m_values control_line rc522_reader)

if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS_PER_HARNESS]" >&2
  exit 2
fi

# The libraries carry the fuzzer's coverage hooks (fuzzer-no-link) and both
# sanitizers (STATION_SANITIZE); the harnesses link libFuzzer itself.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSTATION_BUILD_FUZZ=ON -DSTATION_BUILD_TESTS=OFF -DSTATION_BUILD_BENCH=OFF \
  -DSTATION_SANITIZE=ON -DSTATION_TSAN=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null || exit 1
if ! cmake --build "$build" --parallel "$jobs" --target "${harnesses[@]/#/fuzz_}" >"$build/fuzz-build.log" 2>&1; then
  cat "$build/fuzz-build.log" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for name in "${harnesses[@]}"; do
  out="$build/fuzz-out/$name"
  rm -rf "$out"
  mkdir -p "$out/corpus"
  # A copy: what the fuzzer adds stays out of the sources.
  cp "$root/tests/fuzz/corpus/$name/"* "$out/corpus/"
  echo "== $name"
  # -close_fd_mask=1: the driver's diagnostics on standard output are noise here;
  # sanitizer reports go to standard error.
  if [ -n "${CI:-}" ]; then
    args=(-runs=0 "$out/corpus")
  else
    args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$out/corpus")
  fi
  (cd "$out" && "$build/tests/fuzz/fuzz_$name" -close_fd_mask=1 -artifact_prefix="$out/" "${args[@]}") \
    >"$out/log.txt" 2>&1
  status=$?
  grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::|SUMMARY|==[0-9]+==? ?ERROR)' "$out/log.txt"
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    echo "   FAILED ($status), see $out/log.txt" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing: ${#harnesses[@]} harnesses, no faults"

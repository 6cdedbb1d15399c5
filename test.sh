#!/usr/bin/env bash
# Installs what is missing, checks the formatting of the sources and that the
# targets stay one-way layers (scripts/check_layers.py), then builds and runs
# every test twice with CTest: once under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-test/), once under ThreadSanitizer
# (build-tsan/); the two sanitizers cannot share a build. The database tests get
# a private MariaDB server that CTest starts and stops (tests/support). The
# tests of a ward of stations (labels cluster and ward: a replicated cluster,
# four stations on one server) run once, alone, in the first tree. Last,
# scripts/fuzz.sh builds the libFuzzer harnesses and runs each for a short
# bounded time (only over its seed corpus when CI is set).
# Arguments are passed to both CTest runs (e.g. -R NAME); with arguments the
# fuzzers are skipped. The time of each phase is printed at the end.
set -euo pipefail
cd "$(dirname "$0")"

phases=()
phase_start=$SECONDS
# Ends the phase running since the last call, under the name given.
phase_done() {
  phases+=("$(printf '%-34s %5d s' "$1" $((SECONDS - phase_start)))")
  phase_start=$SECONDS
}
print_phases() {
  echo "test.sh - phase times"
  printf '  %s\n' "${phases[@]}"
  printf '  %-34s %5d s\n' "total" "$SECONDS"
}
trap print_phases EXIT

scripts/install_deps.sh
scripts/install_fhir_validator.sh
phase_done "packages"
scripts/check_format.sh
phase_done "formatting"

jobs=$(nproc)
# The sanitizer trees are built with clang, which compiles them in about half
# the time GCC takes (the program and the board's build stay with GCC).
configure_and_build() {
  local build=$1
  shift
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSTATION_WERROR=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSTATION_BUILD_TESTS=ON -DSTATION_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
}
configure_and_build build-test -DSTATION_SANITIZE=ON -DSTATION_TSAN=OFF
phase_done "build: AddressSanitizer tree"
python3 scripts/check_layers.py build-test
phase_done "layers"
configure_and_build build-tsan -DSTATION_SANITIZE=OFF -DSTATION_TSAN=ON
phase_done "build: ThreadSanitizer tree"

export SDL_VIDEODRIVER=offscreen
# Most tests spend their time waiting (for a station's frames, keys paced as a
# person types, a scale converting 80 times a second), so twice as many run as
# there are processors; the few that need a processor of their own run alone.
test_jobs=$((jobs * 2))
apart='^(cluster|ward)$'
status=0
echo "test.sh - AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir build-test --output-on-failure -j "$test_jobs" -LE "$apart" "$@" || status=1
phase_done "tests: AddressSanitizer"
echo "test.sh - ThreadSanitizer"
TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1:history_size=4} \
  ctest --test-dir build-tsan --output-on-failure -j "$test_jobs" -LE "$apart" "$@" || status=1
phase_done "tests: ThreadSanitizer"
# A ward of stations: a three-node replicated cluster of the tests' own, and
# four stations on one server for a minute. Each starts several station
# processes at once, so they run once, one at a time, after the main suite.
echo "test.sh - a ward of stations (AddressSanitizer and UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir build-test --output-on-failure -j 1 -L "$apart" "$@" || status=1
phase_done "tests: a ward of stations"
if [ $# -eq 0 ]; then
  echo "test.sh - libFuzzer harnesses"
  scripts/fuzz.sh "${FUZZ_SECONDS:-20}" || status=1
  phase_done "fuzzing (build and runs)"
fi
exit "$status"

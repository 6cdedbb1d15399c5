#!/usr/bin/env bash
# Installs what is missing, checks the formatting of the sources and that the
# targets stay one-way layers (scripts/check_layers.py), then builds and runs
# every test twice with CTest: once under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-test/), once under ThreadSanitizer
# (build-tsan/); the two sanitizers cannot share a build. The database tests get
# a private MariaDB server that CTest starts and stops (tests/support). Last,
# scripts/fuzz.sh builds the libFuzzer harnesses and runs each for a short
# bounded time (only over its seed corpus when CI is set).
# Arguments are passed to both CTest runs (e.g. -R NAME); with arguments the
# fuzzers are skipped.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install_deps.sh
scripts/install_fhir_validator.sh
scripts/check_format.sh

jobs=$(nproc)
configure_and_build() {
  local build=$1
  shift
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSTATION_WERROR=ON \
    -DSTATION_BUILD_TESTS=ON -DSTATION_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
}
configure_and_build build-test -DSTATION_SANITIZE=ON -DSTATION_TSAN=OFF
python3 scripts/check_layers.py build-test
configure_and_build build-tsan -DSTATION_SANITIZE=OFF -DSTATION_TSAN=ON

export SDL_VIDEODRIVER=offscreen
status=0
echo "test.sh - AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir build-test --output-on-failure -j "$jobs" "$@" || status=1
echo "test.sh - ThreadSanitizer"
TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1:history_size=4} \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" "$@" || status=1
if [ $# -eq 0 ]; then
  echo "test.sh - libFuzzer harnesses"
  scripts/fuzz.sh "${FUZZ_SECONDS:-20}" || status=1
fi
exit "$status"

#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test with CTest. The database tests
# get a private MariaDB server that CTest starts and stops (tests/support).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install_deps.sh

build=build-test
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSTATION_SANITIZE=ON -DSTATION_WERROR=ON \
  -DSTATION_BUILD_TESTS=ON -DSTATION_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_VIDEODRIVER=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"

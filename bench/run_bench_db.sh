#!/usr/bin/env bash
# Runs the database benchmarks against a private MariaDB server in a temporary
# folder, stopped by its pid afterwards.   run_bench_db.sh BUILD_DIR [benchmark args]
# BENCH names another program of BUILD_DIR/bench that needs the server (default bench_db).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run_bench_db.sh BUILD_DIR [benchmark args]}
shift
state=$(mktemp -d)
cleanup() { "$here/../tests/support/test_db_server.sh" stop "$state" || true; rm -rf "$state"; }
trap cleanup EXIT
"$here/../tests/support/test_db_server.sh" start "$state"
STATION_TEST_DB_STATE="$state" STATION_SOURCE_DIR="$here/.." "$build/bench/${BENCH:-bench_db}" "$@"

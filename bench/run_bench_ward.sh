#!/usr/bin/env bash
# A ward's stores on one private MariaDB server and then on a three-node
# cluster, each started in a temporary folder and stopped by its pids
# afterwards; prints the figures of both at the end.
#   run_bench_ward.sh BUILD_DIR
# WARD_STORES (300), WARD_SECONDS (10) and WARD_DEATHS (4) size the runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build=${1:?usage: run_bench_ward.sh BUILD_DIR}
bench="$build/bench/bench_ward_store"
[ -x "$bench" ] || {
    echo "run_bench_ward - $bench is missing: build the target bench_ward_store" >&2
    exit 1
}
sizes=(--stores "${WARD_STORES:-300}" --seconds "${WARD_SECONDS:-10}" --deaths "${WARD_DEATHS:-4}")

work=$(mktemp -d)
single="$work/single"
cluster="$work/cluster"
cleanup() {
    local rc=$?
    "$source_dir/tests/support/test_db_server.sh" stop "$single" >/dev/null 2>&1 || true
    "$source_dir/tests/support/galera_cluster.sh" stop "$cluster" >/dev/null 2>&1 || true
    # The driver's and the servers' logs explain a run that went wrong: kept
    # then, without the data (hundreds of megabytes of samples).
    if [ "$rc" -ne 0 ]; then
        rm -rf "$single/data" "$cluster"/node*/data
        echo "run_bench_ward - failed; the driver's log lines are in $work/*.log, the servers' in $work/*/" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

run() {
    local what=$1 state=$2
    STATION_TEST_DB_STATE="$state" STATION_SOURCE_DIR="$source_dir" \
        "$bench" "$what" "${sizes[@]}" --log "$work/$what.log" | tee "$work/$what.txt"
}

# A failed check (a store lost or doubled) still prints every figure; the
# script then ends with the benchmark's status.
status=0
started=$SECONDS
"$source_dir/tests/support/test_db_server.sh" start "$single"
run single "$single" || status=$?
# One server at a time: the cluster's nodes share the same two cores.
"$source_dir/tests/support/test_db_server.sh" stop "$single"

# The free ports the script picks can be taken by another program before the
# nodes bind them (other work on this machine): a failed start is tried once more.
"$source_dir/tests/support/galera_cluster.sh" start "$cluster" ||
    "$source_dir/tests/support/galera_cluster.sh" start "$cluster"
run cluster "$cluster" || status=$?
"$source_dir/tests/support/galera_cluster.sh" stop "$cluster"

echo
echo "==== a ward's stores: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg), $((SECONDS - started)) s in all"
cat "$work/single.txt"
cat "$work/cluster.txt"
exit "$status"

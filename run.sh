#!/usr/bin/env bash
# Runs the station on this machine: installs what is missing, builds, starts (or
# reuses) a private MariaDB server whose data live in .state/, prepares the
# database and a configuration on simulated devices, and starts the station.
# Ctrl-C ends the station and the private server.
# ./run.sh --debug-screens shows the five debug screens instead, over a database
# of their own (vagora_debug) filled with the self-tests' data.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
state="$root/.state"
build="$root/build"
database=vagora
debug_screens=no
case "${1:-}" in
--debug-screens) database=vagora_debug debug_screens=yes ;;
"") ;;
*) echo "usage: ./run.sh [--debug-screens]" >&2 && exit 2 ;;
esac

scripts/install_deps.sh

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_BUILD_TESTS=OFF -DSTATION_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p "$state"
# The control socket lives here; the station refuses a folder others may write to.
chmod 700 "$state"
# A server this script did not start (another run.sh) is reused and left running.
started_server=1
if [ -f "$state/mariadb/mariadb.pid" ] && kill -0 "$(cat "$state/mariadb/mariadb.pid")" 2>/dev/null; then
  started_server=0
fi
scripts/private_mariadb.sh start "$state/mariadb" "$(cat "$state/mariadb/port" 2>/dev/null || echo 0)"
db_port=$(scripts/private_mariadb.sh port "$state/mariadb")

station_pid=
cleanup() {
  trap - INT TERM EXIT
  if [ -n "$station_pid" ] && kill -0 "$station_pid" 2>/dev/null; then
    kill -TERM "$station_pid" 2>/dev/null || true
    wait "$station_pid" 2>/dev/null || true
  fi
  [ "$started_server" = 1 ] && scripts/private_mariadb.sh stop "$state/mariadb"
  return 0
}
trap cleanup INT TERM EXIT

# The station's own database account, with a password made once for this checkout.
[ -f "$state/db_password" ] || (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$state/db_password")
db_password=$(cat "$state/db_password")
scripts/private_mariadb.sh sql "$state/mariadb" <<SQL
CREATE DATABASE IF NOT EXISTS $database CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS 'vagora'@'127.0.0.1' IDENTIFIED BY '$db_password';
GRANT ALL PRIVILEGES ON $database.* TO 'vagora'@'127.0.0.1';
SQL

# Written anew on every start; lasting settings go in .state/station.local.conf.
conf="$state/station.conf"
scripts/write_station_conf.sh "$state" "$root" "$db_port" "$db_password" "$database" "$debug_screens"
[ -f "$state/calibration.conf" ] || cp config/calibration-sim.conf "$state/calibration.conf" 2>/dev/null ||
  cp config/calibration.conf "$state/calibration.conf"

# Schema; then the demo users once, or the debug screens' self-test data.
if [ -x "$build/db/cli/station-db" ]; then
  "$build/db/cli/station-db" -c "$conf" init
  if [ "$debug_screens" = yes ]; then
    "$build/db/cli/station-db" -c "$conf" debug-data
  elif [ ! -f "$state/demo_users_created" ] && [ -x scripts/seed_demo_users.sh ]; then
    PATH="$build/db/cli:$PATH" scripts/seed_demo_users.sh "$conf" && touch "$state/demo_users_created"
  fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  export SDL_VIDEODRIVER=offscreen
  echo "run.sh - no display found: the station runs on SDL's offscreen driver (drive it with stationctl)"
fi
echo "run.sh - station configuration: $conf"
echo "run.sh - control socket: $state/control.sock (e.g. $build/sim/control/stationctl --socket $state/control.sock status)"

"$build/app/station" -c "$conf" &
station_pid=$!
set +e
wait "$station_pid"
code=$?
set -e
station_pid=
exit "$code"

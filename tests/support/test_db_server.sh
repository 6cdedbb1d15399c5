#!/usr/bin/env bash
# Starts or stops the test suite's private MariaDB server and provisions the
# test database and its user. The settings are written to STATE/connection.
set -euo pipefail
cmd=$1
state=$2
here=$(cd "$(dirname "$0")" && pwd)
server="$here/../../scripts/private_mariadb.sh"

case "$cmd" in
start)
  "$server" stop "$state" || true
  rm -rf "$state"
  "$server" start "$state" 0
  "$server" sql "$state" <<'SQL'
CREATE DATABASE IF NOT EXISTS vagora_test CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS 'station_test'@'127.0.0.1' IDENTIFIED BY 'station-test-pw';
CREATE USER IF NOT EXISTS 'station_test'@'localhost' IDENTIFIED BY 'station-test-pw';
GRANT ALL PRIVILEGES ON *.* TO 'station_test'@'127.0.0.1';
GRANT ALL PRIVILEGES ON *.* TO 'station_test'@'localhost';
SQL
  {
    echo "host=127.0.0.1"
    echo "port=$("$server" port "$state")"
    echo "user=station_test"
    echo "password=station-test-pw"
    echo "database=vagora_test"
    echo "socket=$state/mysqld.sock"
  } >"$state/connection"
  ;;
stop)
  "$server" stop "$state"
  ;;
esac

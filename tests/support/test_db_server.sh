#!/usr/bin/env bash
# Starts or stops a private MariaDB server of the test suite and provisions the
# test database and its user. The settings are written to STATE/connection.
#
#   test_db_server.sh start STATE [DATABASE...]
#                                       the suite's server, clear text only, with
#                                       vagora_test and each DATABASE
#   test_db_server.sh start-tls STATE   a server that offers TLS, with a test
#                                       authority made in STATE/certs
#   test_db_server.sh stop STATE
set -euo pipefail
cmd=$1
state=$2
shift 2
databases=("$@")
here=$(cd "$(dirname "$0")" && pwd)
server="$here/../../scripts/private_mariadb.sh"

start() {
  "$server" stop "$state" || true
  rm -rf "$state"
  if [ "$cmd" = start-tls ]; then
    "$here/make_test_certs.sh" "$state/certs"
    PRIVATE_MARIADB_TLS_DIR="$state/certs" "$server" start "$state" 0
  else
    "$server" start "$state" 0
  fi
  "$server" sql "$state" <<'SQL'
CREATE DATABASE IF NOT EXISTS vagora_test CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS 'station_test'@'127.0.0.1' IDENTIFIED BY 'station-test-pw';
CREATE USER IF NOT EXISTS 'station_test'@'localhost' IDENTIFIED BY 'station-test-pw';
GRANT ALL PRIVILEGES ON *.* TO 'station_test'@'127.0.0.1';
GRANT ALL PRIVILEGES ON *.* TO 'station_test'@'localhost';
SQL
  for database in "${databases[@]}"; do
    echo "CREATE DATABASE IF NOT EXISTS \`$database\` CHARACTER SET utf8mb4;"
  done | "$server" sql "$state"
  {
    echo "host=127.0.0.1"
    echo "port=$("$server" port "$state")"
    echo "user=station_test"
    echo "password=station-test-pw"
    echo "database=vagora_test"
    echo "socket=$state/mysqld.sock"
  } >"$state/connection"
}

case "$cmd" in
start | start-tls) start ;;
stop) "$server" stop "$state" ;;
*) echo "usage: test_db_server.sh start|start-tls|stop STATE" >&2; exit 2 ;;
esac

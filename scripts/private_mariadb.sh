#!/usr/bin/env bash
# A private MariaDB server for local runs and tests: its data live in STATE_DIR,
# it listens on 127.0.0.1:PORT and on STATE_DIR/mysqld.sock only, and it is
# stopped by the pid it was started with, so a system MariaDB is never touched.
#
#   private_mariadb.sh start STATE_DIR [PORT]   start (or reuse) the server; PORT 0 = a free port
#   private_mariadb.sh stop  STATE_DIR          stop it
#   private_mariadb.sh port  STATE_DIR          print the port it listens on
#   private_mariadb.sh sql   STATE_DIR          run SQL from standard input as its administrator
#
# With PRIVATE_MARIADB_TLS_DIR set, the server offers TLS with the ca.pem,
# server-cert.pem and server-key.pem found there.
set -euo pipefail

cmd=${1:?usage: private_mariadb.sh start|stop|port|sql STATE_DIR [PORT]}
state=$(realpath -m "${2:?state folder missing}")
data="$state/data"
pidfile="$state/mariadb.pid"
sock="$state/mysqld.sock"
portfile="$state/port"

log() { echo "private_mariadb - $*" >&2; }

running() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

case "$cmd" in
start)
  if running; then log "reusing server (pid $(cat "$pidfile"), port $(cat "$portfile"))"; exit 0; fi
  mkdir -p "$state"
  port=${3:-0}
  [ "$port" != 0 ] || port=$(free_port)
  user_opt=()
  [ "$(id -u)" -ne 0 ] || user_opt=(--user=root)
  if [ ! -d "$data/mysql" ]; then
    log "initialising data folder $data"
    mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$data" \
      --auth-root-authentication-method=socket --skip-test-db >"$state/install.log" 2>&1 ||
      { cat "$state/install.log" >&2; exit 1; }
  fi
  tls_opt=()
  if [ -n "${PRIVATE_MARIADB_TLS_DIR:-}" ]; then
    tls=$(realpath "$PRIVATE_MARIADB_TLS_DIR")
    tls_opt=(--ssl-ca="$tls/ca.pem" --ssl-cert="$tls/server-cert.pem" --ssl-key="$tls/server-key.pem")
  fi
  # A free port can be taken by another program (another test's server) before
  # this one binds it: then a server asked for any free port tries another.
  attempts=1
  [ "${3:-0}" != 0 ] || attempts=3
  for attempt in $(seq 1 "$attempts"); do
    [ "$attempt" -eq 1 ] || port=$(free_port)
    echo "$port" >"$portfile"
    mariadbd --no-defaults "${user_opt[@]}" --datadir="$data" --socket="$sock" \
      --bind-address=127.0.0.1 --port="$port" --pid-file="$pidfile" \
      --log-error="$state/mariadb.err" --skip-name-resolve --innodb-buffer-pool-size=64M \
      --innodb-log-file-size=16M --max-allowed-packet=64M "${tls_opt[@]}" >/dev/null 2>&1 &
    server_pid=$!
    for _ in $(seq 1 300); do
      if mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
        echo "$server_pid" >"$pidfile"
        log "server up (pid $server_pid, port $port, socket $sock)"
        exit 0
      fi
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    log "server did not start on port $port; its log:"; tail -20 "$state/mariadb.err" >&2 || true
  done
  exit 1
  ;;
stop)
  if running; then
    pid=$(cat "$pidfile")
    kill "$pid"
    for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
    log "server stopped (pid $pid)"
  fi
  rm -f "$pidfile"
  ;;
port)
  cat "$portfile"
  ;;
sql)
  # Runs the SQL on standard input as the server's administrator (local socket only).
  mariadb --no-defaults --socket="$sock" -uroot
  ;;
*) echo "usage: private_mariadb.sh start|stop|port|sql STATE_DIR [PORT]" >&2; exit 2 ;;
esac

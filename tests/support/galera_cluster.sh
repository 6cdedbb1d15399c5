#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on loopback for the tests, kept in DIR:
# DIR/nodeN/ holds node N's data, configuration, socket, pid and logs. Every
# node is stopped by the pid it was started with, so a user's own MariaDB and
# other tests' servers are never touched.
#
#   galera_cluster.sh start DIR          node 1 starts a new cluster, nodes 2 and 3 join it by
#                                        state transfer; provisions vagora_test and station_test,
#                                        writes DIR/connection
#   galera_cluster.sh stop DIR           stops every node
#   galera_cluster.sh kill NODE DIR      SIGKILL of one node (a node dying)
#   galera_cluster.sh stop-node NODE DIR stops one node cleanly
#   galera_cluster.sh start-node NODE DIR starts a stopped or killed node again and waits until it
#                                        is synced; with no other node running it starts the cluster
#                                        anew, which only the node stopped last may do (stop: node 1)
#   galera_cluster.sh sql NODE DIR       runs SQL from standard input as node N's administrator
set -euo pipefail

usage() {
  echo "usage: galera_cluster.sh start|stop DIR | kill|stop-node|start-node|sql NODE DIR" >&2
  exit 2
}

cmd=${1:-}
case "$cmd" in
start | stop) dir=${2:-} ;;
kill | stop-node | start-node | sql)
  node=${2:-}
  dir=${3:-}
  [[ "$node" =~ ^[123]$ ]] || usage
  ;;
*) usage ;;
esac
[ -n "$dir" ] || usage
dir=$(realpath -m "$dir")
nodes=(1 2 3)
sst_user=sst
sst_password=sst-test-pw
provider=/usr/lib/galera/libgalera_smm.so

log() { echo "galera_cluster - $*" >&2; }

node_dir() { echo "$dir/node$1"; }
sock() { echo "$(node_dir "$1")/mysqld.sock"; }
pid_of() { cat "$(node_dir "$1")/mariadbd.pid" 2>/dev/null || true; }
# A zombie counts as gone: it answers nobody.
alive() {
  local pid=$1 state
  [ -n "$pid" ] || return 1
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
running() { alive "$(pid_of "$1")"; }

admin_sql() { mariadb --no-defaults --socket="$(sock "$1")" -uroot --connect-timeout=10 --batch --skip-column-names; }
# A status variable of node N, empty when the node does not answer.
wsrep_status() {
  echo "SHOW GLOBAL STATUS LIKE '$2'" | admin_sql "$1" 2>/dev/null | awk '{print $2}' || true
}

# Every node's errors and the last lines of its logs, for a command that failed.
show_logs() {
  for n in "${nodes[@]}"; do
    local d
    d=$(node_dir "$n")
    if [ -s "$d/mariadb.err" ]; then
      echo "---- node $n: errors in $d/mariadb.err" >&2
      grep -a '\[ERROR\]' "$d/mariadb.err" | tail -15 >&2 || true
    fi
    for file in "$d/mariadb.err" "$d/mariadbd.out" "$d"/data/mariabackup.*.log "$d"/data/wsrep_recovery.*; do
      [ -s "$file" ] || continue
      echo "---- node $n: $file (last lines)" >&2
      tail -25 "$file" >&2
    done
  done
}

# A cluster that did not come up is not left half running.
fail() {
  log "$*"
  show_logs
  if [ "$cmd" = start ]; then
    for n in "${nodes[@]}"; do stop_node "$n"; done
  fi
  exit 1
}

# Twelve distinct free ports on loopback, held open together while they are
# picked so no two are the same: client, group communication, IST and SST of each node.
pick_ports() {
  python3 - <<'PY'
import socket
held = []
for _ in range(12):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
for s in held:
    s.close()
PY
}

port_of() { sed -n "s/^$1=//p" "$dir/ports"; }

# Node N's configuration. A defaults file rather than command-line options:
# the state transfer scripts and mariabackup read the node's settings from it.
write_config() {
  local n=$1 d
  d=$(node_dir "$n")
  local addresses=()
  for m in "${nodes[@]}"; do addresses+=("127.0.0.1:$(port_of "gcomm$m")"); done
  local cluster_address
  cluster_address=$(
    IFS=,
    echo "${addresses[*]}"
  )
  local user_line=""
  [ "$(id -u)" -ne 0 ] || user_line="user = root"
  cat >"$d/my.cnf" <<EOF
[mysqld]
$user_line
datadir = $d/data
socket = $d/mysqld.sock
pid-file = $d/mariadbd.pid
log-error = $d/mariadb.err
bind-address = 127.0.0.1
port = $(port_of "client$n")
skip-name-resolve
innodb-buffer-pool-size = 64M
innodb-log-file-size = 64M
max-allowed-packet = 64M
# The cluster keeps the data safe in three copies; no flush at every commit.
innodb-flush-log-at-trx-commit = 2
binlog_format = ROW
default-storage-engine = InnoDB
innodb_autoinc_lock_mode = 2
wsrep_on = ON
wsrep_provider = $provider
wsrep_cluster_name = station_test_cluster
wsrep_cluster_address = gcomm://$cluster_address
wsrep_node_name = node$n
wsrep_node_address = 127.0.0.1:$(port_of "gcomm$n")
wsrep_node_incoming_address = 127.0.0.1:$(port_of "client$n")
wsrep_provider_options = "gmcast.listen_addr=tcp://127.0.0.1:$(port_of "gcomm$n");ist.recv_addr=127.0.0.1:$(port_of "ist$n");gcache.size=64M"
wsrep_sst_method = mariabackup
wsrep_sst_auth = $sst_user:$sst_password
wsrep_sst_receive_address = 127.0.0.1:$(port_of "sst$n")

[client]
socket = $d/mysqld.sock

[sst]
# The donor's backup streams over socat on loopback; its logs stay in the
# node's folder, not in an archive under /tmp.
transferfmt = socat
sst-log-archive = 0
EOF
}

# Starts node N's server in the background (extra options after N); its pid in mariadbd.pid.
launch() {
  local n=$1 d
  shift
  d=$(node_dir "$n")
  mariadbd --defaults-file="$d/my.cnf" "$@" >"$d/mariadbd.out" 2>&1 &
  echo $! >"$d/mariadbd.pid"
}

# Waits until node N is part of a primary cluster of `size` nodes, synced and ready.
wait_synced() {
  local n=$1 size=$2 limit=${3:-300}
  local deadline=$((SECONDS + limit))
  while [ $SECONDS -lt "$deadline" ]; do
    running "$n" || fail "node $n ended while starting"
    if [ "$(wsrep_status "$n" wsrep_ready)" = ON ] &&
      [ "$(wsrep_status "$n" wsrep_local_state_comment)" = Synced ] &&
      [ "$(wsrep_status "$n" wsrep_cluster_size)" = "$size" ]; then
      return 0
    fi
    sleep 0.2
  done
  fail "node $n did not become synced in a cluster of $size within ${limit}s"
}

running_count() {
  local count=0
  for n in "${nodes[@]}"; do ! running "$n" || count=$((count + 1)); done
  echo "$count"
}

# SIGTERM, a bounded wait, then SIGKILL: a node that hangs on its way down
# must not hang the tests.
stop_node() {
  local n=$1 pid
  pid=$(pid_of "$n")
  if alive "$pid"; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 600); do alive "$pid" || break; sleep 0.1; done
    if alive "$pid"; then
      log "node $n (pid $pid) did not stop within 60 s; killed"
      kill -9 "$pid" 2>/dev/null || true
    fi
    log "node $n stopped (pid $pid)"
  fi
  rm -f "$(node_dir "$n")/mariadbd.pid"
}

start_cluster() {
  local started=$SECONDS
  for n in "${nodes[@]}"; do ! running "$n" || stop_node "$n"; done
  rm -rf "$dir"
  mkdir -p "$dir"
  read -r -a ports <<<"$(pick_ports)"
  {
    for n in "${nodes[@]}"; do
      local i=$(((n - 1) * 4))
      echo "client$n=${ports[i]}"
      echo "gcomm$n=${ports[i + 1]}"
      echo "ist$n=${ports[i + 2]}"
      echo "sst$n=${ports[i + 3]}"
    done
  } >"$dir/ports"
  for n in "${nodes[@]}"; do
    mkdir -p "$(node_dir "$n")/data"
    write_config "$n"
  done

  # Only the first node needs system tables; the others receive a copy of its data.
  local user_opt=()
  [ "$(id -u)" -ne 0 ] || user_opt=(--user=root)
  mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$(node_dir 1)/data" \
    --auth-root-authentication-method=socket --skip-test-db >"$(node_dir 1)/install.log" 2>&1 ||
    {
      cat "$(node_dir 1)/install.log" >&2
      exit 1
    }
  launch 1 --wsrep-new-cluster
  wait_synced 1 1 120
  # The donor's backup logs in as this user (mariabackup's needs); the data
  # reach every node by the cluster's own replication.
  admin_sql 1 <<SQL
CREATE USER '$sst_user'@'localhost' IDENTIFIED BY '$sst_password';
GRANT RELOAD, PROCESS, LOCK TABLES, BINLOG MONITOR, REPLICA MONITOR ON *.* TO '$sst_user'@'localhost';
CREATE DATABASE IF NOT EXISTS vagora_test CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS 'station_test'@'127.0.0.1' IDENTIFIED BY 'station-test-pw';
CREATE USER IF NOT EXISTS 'station_test'@'localhost' IDENTIFIED BY 'station-test-pw';
GRANT ALL PRIVILEGES ON *.* TO 'station_test'@'127.0.0.1';
GRANT ALL PRIVILEGES ON *.* TO 'station_test'@'localhost';
SQL
  # One joiner at a time: a donor serves one full state transfer at once.
  for n in 2 3; do
    launch "$n"
    wait_synced "$n" "$n"
  done
  for n in "${nodes[@]}"; do wait_synced "$n" 3 60; done

  local hosts=()
  for n in "${nodes[@]}"; do hosts+=("127.0.0.1:$(port_of "client$n")"); done
  {
    echo "host=$(
      IFS=,
      echo "${hosts[*]}"
    )"
    echo "port=$(port_of client1)"
    for n in "${nodes[@]}"; do echo "port$n=$(port_of "client$n")"; done
    echo "user=station_test"
    echo "password=station-test-pw"
    echo "database=vagora_test"
    echo "socket=$(sock 1)"
    for n in "${nodes[@]}"; do echo "socket$n=$(sock "$n")"; done
  } >"$dir/connection"
  log "cluster of 3 up in $((SECONDS - started)) s (client ports $(port_of client1), $(port_of client2), $(port_of client3))"
}

# Node N again after a stop or a crash. With a peer running it rejoins by
# incremental or full state transfer. With none it starts the cluster anew
# from its own data, which only the node that stopped last may do: every
# change of membership counts in the cluster's history, so the others are
# behind it and would lose what it holds.
start_node() {
  local n=$1
  if running "$n"; then
    log "node $n is running (pid $(pid_of "$n"))"
    return 0
  fi
  local peers
  peers=$(running_count)
  if [ "$peers" -eq 0 ]; then
    grep -q '^safe_to_bootstrap: *1' "$(node_dir "$n")/data/grastate.dat" 2>/dev/null ||
      fail "no node is running and node $n did not stop last: start the node that did first"
    launch "$n" --wsrep-new-cluster
  else
    launch "$n"
  fi
  wait_synced "$n" $((peers + 1))
  log "node $n synced (pid $(pid_of "$n")), cluster size $((peers + 1))"
}

case "$cmd" in
start) start_cluster ;;
stop)
  # The last node to stop is marked safe to start the cluster from: node 1.
  for n in 3 2 1; do stop_node "$n"; done
  ;;
stop-node) stop_node "$node" ;;
kill)
  pid=$(pid_of "$node")
  alive "$pid" || fail "node $node is not running"
  kill -9 "$pid"
  for _ in $(seq 1 300); do alive "$pid" || break; sleep 0.1; done
  ! alive "$pid" || fail "node $node (pid $pid) outlived SIGKILL"
  rm -f "$(node_dir "$node")/mariadbd.pid"
  log "node $node killed (pid $pid)"
  ;;
start-node) start_node "$node" ;;
sql) admin_sql "$node" ;;
esac

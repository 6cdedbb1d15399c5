#!/usr/bin/env bash
# Writes run.sh's station configuration, STATE_DIR/station.conf, from
# config/station-sim.conf.in, followed by the person's own settings in
# STATE_DIR/station.local.conf. run.sh calls it on every start, since the
# database port and the database (normal or debug screens) may change; the
# local file is made once, commented out, and never rewritten. A later key wins,
# so a setting there overrides the generated one. A station.conf edited by hand
# since it was last written is kept as it is, with a notice.
# Usage: write_station_conf.sh STATE_DIR SOURCE_DIR DB_PORT DB_PASSWORD DATABASE DEBUG_SCREENS(yes|no)
set -euo pipefail
[ $# -eq 6 ] || {
  echo "usage: $0 STATE_DIR SOURCE_DIR DB_PORT DB_PASSWORD DATABASE DEBUG_SCREENS" >&2
  exit 2
}
state=$1 root=$2 db_port=$3 db_password=$4 database=$5 debug_screens=$6
conf="$state/station.conf"
written="$state/.station.conf.written" # the last text written, to tell a hand edit apart
local_conf="$state/station.local.conf"

umask 077 # the configuration holds the database password
if [ ! -f "$local_conf" ]; then
  cat >"$local_conf" <<'LOCAL'
; Your lasting settings for ./run.sh's station. run.sh never rewrites this file;
; it appends it to station.conf on every start, and a key here overrides the
; generated one (available_langs adds to the list). For example:
; [general]
; default_lang = pl
; [simulation]
; noise_counts = 0
LOCAL
fi

if [ -f "$conf" ] && [ -f "$written" ] && ! cmp -s "$conf" "$written"; then
  echo "write_station_conf.sh - $conf was edited by hand: kept as it is (lasting settings belong in $local_conf)" >&2
  exit 0
fi

next=$(mktemp "$state/.station.conf.XXXXXX")
trap 'rm -f "$next"' EXIT
{
  sed -e "s|@SOURCE_DIR@|$root|g" -e "s|@STATE_DIR@|$state|g" -e "s|@DB_PORT@|$db_port|g" \
    -e "s|@DB_PASSWORD@|$db_password|g" -e "s|^database = vagora$|database = $database|" \
    -e "s|^debug_screens = no$|debug_screens = $debug_screens|" "$root/config/station-sim.conf.in"
  printf '\n; ---- %s ----\n' "$local_conf"
  cat "$local_conf"
} >"$next"
cp "$next" "$written"
mv "$next" "$conf"

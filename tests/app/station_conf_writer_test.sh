#!/usr/bin/env bash
# run.sh's configuration step, run as run.sh runs it on successive starts: the
# generated part follows the server's port, the person's settings survive.
# Usage: station_conf_writer_test.sh SOURCE_DIR
set -uo pipefail
root=$1
writer="$root/scripts/write_station_conf.sh"
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
failures=0
check() { # description, then the command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}
last_value() { # the value of the last "KEY = " line of FILE, as the loader keeps it
  sed -n "s/^$1 = //p" "$2" | tail -1
}

"$writer" "$state" "$root" 1111 secret vagora no || exit 1
check "first start writes the configuration" [ "$(last_value port "$state/station.conf")" = 1111 ]
check "the configuration is private" [ "$(stat -c %a "$state/station.conf")" = 600 ]
check "the local settings file is made" [ -f "$state/station.local.conf" ]

printf '[general]\ndefault_lang = pl\n' >>"$state/station.local.conf"
"$writer" "$state" "$root" 2222 secret vagora_debug yes || exit 1
check "a new port reaches the configuration" [ "$(last_value port "$state/station.conf")" = 2222 ]
check "the debug screens' database is chosen" [ "$(last_value database "$state/station.conf")" = vagora_debug ]
check "the person's setting comes last and wins" [ "$(last_value default_lang "$state/station.conf")" = pl ]
check "the local file is kept" grep -qx 'default_lang = pl' "$state/station.local.conf"

sed -i 's/^port = 2222$/port = 9999/' "$state/station.conf"
"$writer" "$state" "$root" 3333 secret vagora no 2>"$state/notice" || exit 1
check "a hand-edited configuration is kept" [ "$(last_value port "$state/station.conf")" = 9999 ]
check "and the person is told where lasting settings go" grep -q station.local.conf "$state/notice"

[ "$failures" -eq 0 ]

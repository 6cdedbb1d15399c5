#!/usr/bin/env bash
# Creates the demo users through station-db, skipping those that already exist:
#
#   user name   password   role       card UID
#   admin       1234       admin      0A1B2C3D
#   nurse       2345       employee   1A2B3C4D
#   patient1    3456       patient    2A3B4C5D
#   patient2    4567       patient    3A4B5C6D
#
# The passwords are digits because the keypad types passwords with its digit keys.
#
#   seed_demo_users.sh CONF      (station-db from PATH, or STATION_DB=/path/to/station-db)
set -euo pipefail
conf=${1:?usage: seed_demo_users.sh CONF}
station_db=${STATION_DB:-station-db}

existing=$("$station_db" -c "$conf" list-users | cut -f3)

add() {  # role username password name lastname dob card
  if grep -qxF -- "$2" <<<"$existing"; then
    echo "seed_demo_users - $2 exists, skipped"
    return 0
  fi
  printf '%s\n' "$3" | "$station_db" -c "$conf" add-user --role "$1" --username "$2" --name "$4" \
    --lastname "$5" --dob "$6" --card "$7" --description "demo user"
  echo "seed_demo_users - $2 created"
}

add admin    admin    1234    Ada    Admin    1980-04-12 0A1B2C3D
add employee nurse    2345    Ewa    Nowak    1990-09-03 1A2B3C4D
add patient  patient1 3456 Piotr  Kowalski 1975-01-30 2A3B4C5D
add patient  patient2 4567 Zofia  Wisniewska 2001-06-21 3A4B5C6D

#!/usr/bin/env bash
# Packages the built tree with scripts/package.sh, checks what the two
# packages declare, unpacks both into a throw-away root with dpkg-deb and runs
# the programs from there. Each failed check says what it expected.
#   package_install_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
source_dir=$1
build=$2
work=$3

failures=0
fail() {
  echo "package_install_test - $*" >&2
  failures=$((failures + 1))
}
expect_line() {  # FILE REGEX WHAT
  grep -Eq "$2" "$1" || fail "$3: no line matching '$2' in ${1#"$work"/}"
}

rm -rf "$work"
mkdir -p "$work"
PACKAGE_REUSE_BUILD=1 "$source_dir/scripts/package.sh" "$build" "$work/debs" >"$work/package.log" 2>&1 ||
  { cat "$work/package.log" >&2; echo "package_install_test - scripts/package.sh failed" >&2; exit 1; }
station_deb=$(ls "$work"/debs/station_*.deb)
library_deb=$(ls "$work"/debs/libhx711_*.deb)

# What the packages declare.
for deb in "$station_deb" "$library_deb"; do
  name=$(dpkg-deb -f "$deb" Package)
  depends=$(dpkg-deb -f "$deb" Depends)
  [ -n "$depends" ] || fail "$name: no dependencies"
  if grep -Eq -- '-dev( |$|\))' <<<"${depends//,/$'\n'}"; then fail "$name depends on a -dev package: $depends"; fi
done
[ "$(dpkg-deb -f "$station_deb" Package)" = station ] || fail "the station package is not named station"
[ "$(dpkg-deb -f "$library_deb" Package)" = libhx711 ] || fail "the library package is not named libhx711"
dpkg-deb -f "$station_deb" Depends | grep -q 'libhx711 (>= ' || fail "station does not depend on libhx711"
dpkg-deb -f "$library_deb" Depends | grep -q 'libgpiod' || fail "libhx711 does not depend on libgpiod's runtime"
mkdir -p "$work/control"
dpkg-deb -e "$station_deb" "$work/control"
expect_line "$work/control/conffiles" '^/etc/station/app_config\.conf$' "the configuration is a conffile"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "no executable $script"
  sh -n "$work/control/$script" || fail "$script does not parse"
done
expect_line "$work/control/postinst" 'adduser --system --group' "postinst makes the station user"
expect_line "$work/control/postinst" 'for group in gpio spi video' "postinst puts the user in its groups"

# Purging keeps the outbox, which may hold measurements not stored yet, and
# removes the rest of the state: postrm run on a scratch state folder, with the
# user and service tools it calls stubbed out (no user is ever removed here).
purge="$work/purge"
state="$purge/var/lib/station"
mkdir -p "$purge/bin"
for tool in getent deluser systemctl; do
  printf '#!/bin/sh\nexit 2\n' >"$purge/bin/$tool"
  chmod +x "$purge/bin/$tool"
done
sed "s|/var/lib/station|$state|g" "$work/control/postrm" >"$purge/postrm"
outbox_files="outbox.sqlite outbox.sqlite-wal outbox.sqlite-shm outbox.sqlite.corrupt-20261213T130000Z"
purge_state() {  # FILE... (made in a fresh state folder before the purge)
  rm -rf "$state"
  mkdir -p "$state/cache"
  for file in "$@"; do echo x >"$state/$file"; done
  PATH="$purge/bin:$PATH" sh "$purge/postrm" purge >"$purge/out.txt" 2>&1 ||
    fail "postrm purge failed: $(cat "$purge/out.txt")"
}
# shellcheck disable=SC2086 # the list is split into its names
purge_state calibration.conf $outbox_files
for file in $outbox_files; do
  [ -e "$state/$file" ] || fail "purging removed $file"
done
[ -e "$state/calibration.conf" ] && fail "purging kept the calibration"
[ -e "$state/cache" ] && fail "purging kept a folder of the state"
grep -q "kept the outbox in $state" "$purge/out.txt" || fail "purging does not say where it kept the outbox"
purge_state calibration.conf
[ -e "$state" ] && fail "purging without an outbox left the state folder"

# Both packages unpacked into one root, as dpkg would lay them out.
root="$work/root"
dpkg-deb -x "$library_deb" "$root"
dpkg-deb -x "$station_deb" "$root"
for file in usr/bin/station usr/bin/station-db usr/bin/stationctl usr/share/station/languages/dictionary_en \
  usr/share/station/languages/dictionary_pl usr/share/station/calibration.conf etc/station/app_config.conf \
  usr/lib/systemd/system/station.service usr/lib/udev/rules.d/60-station-devices.rules usr/include/hx711/HX711.h; do
  [ -e "$root/$file" ] || fail "missing /$file"
done
[ -e "$root/var/lib/station/calibration.conf" ] && fail "the calibration is packaged: an upgrade would overwrite it"
[ -n "$(find "$root/usr/lib" -name 'libhx711.so.*' -type f)" ] || fail "no libhx711.so.* in /usr/lib"
[ -n "$(find "$root/usr/lib" -name hx711.pc)" ] || fail "no hx711.pc"
[ -n "$(find "$root/usr/lib" -name hx711Config.cmake)" ] || fail "no CMake package file"

conf="$root/etc/station/app_config.conf"
expect_line "$conf" '^lang_path = /usr/share/station/languages$' "configuration"
expect_line "$conf" '^optional_config_path = /var/lib/station/calibration\.conf$' "configuration"
expect_line "$conf" '^outbox_path = /var/lib/station/outbox\.sqlite$' "configuration"
unit="$root/usr/lib/systemd/system/station.service"
expect_line "$unit" '^User=station$' "service"
expect_line "$unit" '^Environment=SDL_VIDEODRIVER=kmsdrm$' "service"
expect_line "$unit" '^ExecStart=/usr/bin/station -c /etc/station/app_config\.conf --fullscreen$' "service"
expect_line "$unit" '^Restart=on-failure$' "service"
expect_line "$unit" '^RestartSec=2$' "service"

# The service's sandbox: rated by systemd-analyze at an exposure of 3.0 or
# less, yet leaving the board what the station needs (a sandbox that scores
# well but closes the devices, the real-time priority or the state folder
# would stop the kiosk on the board only).
exposure=
if ! command -v systemd-analyze >/dev/null; then
  fail "no systemd-analyze (scripts/install_deps.sh installs systemd)"
else
  systemd-analyze security --offline=true "$unit" >"$work/security.txt" 2>&1 ||
    fail "systemd-analyze security failed: $(cat "$work/security.txt")"
  exposure=$(sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\) .*$/\1/p' "$work/security.txt")
  if [ -z "$exposure" ] || awk -v e="$exposure" 'BEGIN { exit !(e > 3.0) }'; then
    fail "service exposure '${exposure:-none}' above 3.0:"$'\n'"$(cat "$work/security.txt")"
  fi
  # verify checks ExecStart's program, so it reads a copy that starts the unpacked one.
  mkdir -p "$work/verify"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/verify/station.service"
  verify_output=$(systemd-analyze verify "$work/verify/station.service" 2>&1) ||
    fail "systemd-analyze verify failed: $verify_output"
  [ -z "$verify_output" ] || fail "systemd-analyze verify complains: $verify_output"
fi
while IFS='|' read -r why regex; do
  expect_line "$unit" "$regex" "service: $why"
done <<'EOF_NEEDED'
the scale's reader thread needs real-time priority|^LimitRTPRIO=49$
only the station's devices|^DevicePolicy=closed$
the keypad and the card reader|^DeviceAllow=char-spi rw$
the scale's GPIO lines|^DeviceAllow=char-gpiochip rw$
the display|^DeviceAllow=char-drm rw$
SDL's input devices|^DeviceAllow=char-input r$
the calibration and the outbox|^ReadWritePaths=/var/lib/station$
the database's unix socket|^RestrictAddressFamilies=.*AF_UNIX
the database over TCP|^RestrictAddressFamilies=.*AF_INET( |$)
the database over TCP on IPv6|^RestrictAddressFamilies=.*AF_INET6
udev's monitor for SDL's input devices|^RestrictAddressFamilies=.*AF_NETLINK
the usual calls, real-time scheduling among them|^SystemCallFilter=@system-service$
EOF_NEEDED
while IFS='|' read -r why regex; do
  if grep -Eq "$regex" "$unit"; then fail "service: $why, yet the unit has a line matching '$regex'"; fi
done <<'EOF_BREAKING'
the scale's reader thread needs real-time priority|^RestrictRealtime=(yes|true|on|1)$
the station opens SPI, GPIO, DRM and input devices|^PrivateDevices=(yes|true|on|1)$
the device groups are not mapped into a private user namespace|^PrivateUsers=(yes|true|on|1)$
the database is on the network|^PrivateNetwork=(yes|true|on|1)$
the database is on the LAN|^IPAddressDeny=
real-time scheduling is a @resources call|^SystemCallFilter=~.*@resources
EOF_BREAKING

# The programs run from the unpacked root, with the unpacked library.
# ldd's whole answer first: with pipefail, grep -q leaving at the first match
# would fail the pipe whenever ldd was still writing (SIGPIPE).
libraries=$(ldd "$root/usr/bin/station")
grep -q "libhx711.so.[0-9]* => $root/" <<<"$libraries" || fail "station does not load the unpacked libhx711"
for program in station station-db; do
  if ! ASAN_OPTIONS=detect_leaks=0 "$root/usr/bin/$program" --help >"$work/$program-help.txt" 2>&1; then
    fail "$program --help failed: $(cat "$work/$program-help.txt")"
  fi
  expect_line "$work/$program-help.txt" "^usage: $program" "$program --help"
done

[ "$failures" -eq 0 ] || exit 1
echo "package_install_test - $(basename "$station_deb") $(du -k "$station_deb" | cut -f1) KiB," \
  "$(basename "$library_deb") $(du -k "$library_deb" | cut -f1) KiB: declared, unpacked and run;" \
  "service exposure $exposure"

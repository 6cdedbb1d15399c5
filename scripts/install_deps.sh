#!/usr/bin/env bash
# Installs the Debian 12 packages the station builds, tests and runs with.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config dpkg-dev file
  libsdl2-dev libimgui-dev libstb-dev
  libspdlog-dev libfmt-dev libinih-dev
  libmariadb-dev mariadb-server mariadb-client mariadb-backup galera-4 socat
  libgpiod-dev libargon2-dev
  libgles-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev nlohmann-json3-dev openssl
  clang libclang-rt-dev clang-format python3
  fonts-liberation
  systemd # systemd-analyze, which rates the kiosk service in the package test
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "install_deps - installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

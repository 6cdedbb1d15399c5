#!/usr/bin/env bash
# Cross-builds the station for the board (32-bit ARM, Debian armhf) and runs,
# under qemu-arm-static, the tests that need neither the database nor a window:
# libhx711, the scale controller, the simulated devices, the records, the
# configuration and the dictionaries.
#
#   scripts/cross_armhf.sh [--library-only] [--package]
#
# --library-only  only libhx711 and the scale's tests (libhx711, the simulated
#                 chip, the scale controller): fewer packages and a short build,
#                 what CI runs
# --package       also the armhf Debian packages, in build-armhf/packages/
#
# Installs what is missing first: Debian's armhf architecture, the cross
# compilers (crossbuild-essential-armhf), qemu-user-static and the armhf -dev
# packages. Build folder: ARMHF_BUILD_DIR, default build-armhf (build-armhf-lib
# with --library-only).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
library_only=0
package=0
for arg in "$@"; do
  case "$arg" in
  --library-only) library_only=1 ;;
  --package) package=1 ;;
  *) echo "usage: $0 [--library-only] [--package]" >&2; exit 2 ;;
  esac
done
default_build=build-armhf
[ "$library_only" -eq 0 ] || default_build=build-armhf-lib
build=$(realpath -m "${ARMHF_BUILD_DIR:-$root/$default_build}")

log() { echo "cross_armhf - $*" >&2; }

# ---- packages
host_packages=(crossbuild-essential-armhf qemu-user-static cmake pkg-config dpkg-dev file)
target_packages=(libgpiod-dev libgtest-dev libgmock-dev libspdlog-dev libfmt-dev)
if [ "$library_only" -eq 0 ]; then
  # libmariadb-dev cannot stand beside the host's (it is not multiarch): the
  # target gets the runtime library only, and the host's headers, which are the
  # same on both, through a pkg-config file of the build's own (below).
  target_packages+=(libsdl2-dev libimgui-dev libinih-dev libmariadb3 libargon2-dev libsqlite3-dev
    libgles-dev libegl-dev)
  host_packages+=(libmariadb-dev)
fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for p in "${target_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p:armhf" 2>/dev/null | grep -q "install ok installed" || missing+=("$p:armhf")
done
if [ ${#missing[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx armhf || "${sudo_cmd[@]}" dpkg --add-architecture armhf
  log "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# stb is headers only: the host's copy serves.

# The armhf Connector/C for the build: its runtime library under the name
# the linker looks for, with the host's headers.
if [ "$library_only" -eq 0 ]; then
  mkdir -p "$build/armhf-pkgconfig" "$build/armhf-lib"
  ln -sf /usr/lib/arm-linux-gnueabihf/libmariadb.so.3 "$build/armhf-lib/libmariadb.so"
  cat >"$build/armhf-pkgconfig/libmariadb.pc" <<EOF
Name: libmariadb
Version: $(pkg-config --modversion libmariadb)
Description: MariaDB Connector/C, the armhf runtime library with the host's headers
Cflags: -I$(pkg-config --variable=includedir libmariadb)
Libs: -L$build/armhf-lib -lmariadb
EOF
  export ARMHF_PKG_CONFIG_DIR="$build/armhf-pkgconfig"
fi

# ---- build
SECONDS=0
toolchain="$root/cmake/toolchain-armhf.cmake"
if [ "$library_only" -eq 1 ]; then
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSTATION_LIBRARY_ONLY=ON -DSTATION_BUILD_TESTS=ON -DSTATION_BUILD_BENCH=OFF -DSTATION_WERROR=ON >/dev/null
else
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSTATION_BUILD_TESTS=ON -DSTATION_BUILD_BENCH=OFF -DSTATION_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
fi
cmake --build "$build" -j "$jobs"
log "cross build took ${SECONDS} s"

# ---- tests under emulation: no database, no window, nothing that runs host tools
SECONDS=0
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE 'db|gui|host' || status=1
log "tests under qemu-arm-static took ${SECONDS} s"

if [ "$package" -eq 1 ] && [ "$library_only" -eq 0 ]; then
  PACKAGE_REUSE_BUILD=1 "$root/scripts/package.sh" "$build" "$build/packages" || status=1
fi
exit "$status"

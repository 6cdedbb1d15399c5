#!/usr/bin/env bash
# Builds the two Debian packages, station and libhx711, with CPack.
#
#   scripts/package.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR (default build-package) is configured as a release tree without
# tests or benchmarks and built, unless PACKAGE_REUSE_BUILD=1 says it is built
# already (the install test packages the test tree that way). The packages go
# to OUT_DIR (default BUILD_DIR/packages), and their names are printed, one a line.
# Extra CMake options for the configure step: PACKAGE_CMAKE_OPTIONS (the armhf
# cross build passes its toolchain file there).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-package}")
out=$(realpath -m "${2:-$build/packages}")
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

log() { echo "package.sh - $*" >&2; }

if [ "${PACKAGE_REUSE_BUILD:-0}" != 1 ]; then
  "$root/scripts/install_deps.sh"
  # shellcheck disable=SC2086 # the options are words
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTATION_BUILD_TESTS=OFF -DSTATION_BUILD_BENCH=OFF \
    -DSTATION_SANITIZE=OFF -DSTATION_TSAN=OFF -DCMAKE_INSTALL_PREFIX=/usr ${PACKAGE_CMAKE_OPTIONS:-} >/dev/null
  cmake --build "$build" -j "$jobs" --target station station-db stationctl hx711
fi

# The library's own version, as its pkg-config file states it.
hx711_version=$(sed -n 's/^Version: *//p' "$build/hx711/hx711.pc")
[ -n "$hx711_version" ] || { log "no version in $build/hx711/hx711.pc"; exit 1; }

rm -rf "$out"
mkdir -p "$out"
staging="$build/_CPack_Packages"
rm -rf "$staging"
# One run per package: each has its own version.
(cd "$build" && cpack -G DEB -B "$out" -D CPACK_COMPONENTS_ALL=hx711 -D CPACK_PACKAGE_VERSION="$hx711_version") \
  >"$out/cpack-libhx711.log" 2>&1 || { cat "$out/cpack-libhx711.log" >&2; log "libhx711 failed"; exit 1; }
(cd "$build" && cpack -G DEB -B "$out" -D CPACK_COMPONENTS_ALL=station) \
  >"$out/cpack-station.log" 2>&1 || { cat "$out/cpack-station.log" >&2; log "station failed"; exit 1; }
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb

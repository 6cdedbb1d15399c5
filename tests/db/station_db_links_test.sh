#!/usr/bin/env bash
# station-db is a console tool: it must not pull in the screen, the GL stack or
# the station's devices. Checked three ways, since our own libraries are static
# and ldd sees only the shared ones: the shared libraries it loads, the link
# command CMake wrote, and the symbols that made it into the binary.
# Usage: station_db_links_test.sh STATION_DB [LINK_COMMAND_FILE]
set -uo pipefail
binary=$1
link_file=${2:-}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

[ -x "$binary" ] || { echo "FAIL: no station-db at $binary"; exit 1; }

shared=$(ldd "$binary") || { echo "FAIL: ldd $binary"; exit 1; }
for lib in libSDL2 libGL libGLES libEGL libimgui; do
  grep -q "$lib" <<<"$shared" && fail "station-db loads $lib: $(grep "$lib" <<<"$shared" | head -1)"
done

if [ -n "$link_file" ] && [ -f "$link_file" ]; then
  for lib in libstation_workspace libstation_widgets libstation_screens libstation_scale libstation_keypad \
    libstation_sim_hx711 imgui SDL2 GLESv2; do
    grep -q "$lib" "$link_file" && fail "station-db's link command names $lib"
  done
else
  echo "note: no link command file (${link_file:-none given}); ldd and the symbols alone checked"
fi

symbols=$(nm -C "$binary") || { echo "FAIL: nm $binary"; exit 1; }
for symbol in 'ImGui::' 'SDL_' 'custom_hx711' 'keyboard::' 'sim_hx711' 'app_workspace'; do
  count=$(grep -c "$symbol" <<<"$symbols")
  [ "$count" -eq 0 ] || fail "station-db holds $count symbols of $symbol"
done

[ "$failures" -eq 0 ] && echo "station-db links nothing of the GUI or the devices"
[ "$failures" -eq 0 ]

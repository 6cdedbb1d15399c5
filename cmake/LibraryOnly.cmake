# The scale alone: libhx711, the simulated chip and the scale controller, with
# their tests and nothing that needs the station's other packages. The armhf
# check under emulation that CI runs builds only this (scripts/cross_armhf.sh
# --library-only).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(GPIOD REQUIRED IMPORTED_TARGET libgpiod)

add_subdirectory(hx711)
add_subdirectory(sim/hx711)
add_subdirectory(measuring/scale)

if(STATION_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(cmake/StationTests.cmake)
  add_subdirectory(tests/support)
  add_subdirectory(tests/hx711)
  add_subdirectory(tests/sim)
  add_subdirectory(tests/measuring)
endif()

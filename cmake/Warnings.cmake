# station_warnings: the warning set every target of ours compiles with.
add_library(station_warnings INTERFACE)
target_compile_options(station_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local
  -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Woverloaded-virtual)
if(STATION_WERROR)
  target_compile_options(station_warnings INTERFACE -Werror)
endif()

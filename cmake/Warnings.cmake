# station_warnings: the warning set every target of ours compiles with.
add_library(station_warnings INTERFACE)
# -Wshadow=local is GCC's; clang (the fuzzing build) does not know it.
target_compile_options(station_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Woverloaded-virtual)
if(STATION_WERROR)
  target_compile_options(station_warnings INTERFACE -Werror)
endif()

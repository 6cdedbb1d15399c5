# The suite's test registration, shared by the whole tree and the scale-only build.
# station_add_test(NAME SOURCES ... LIBS ... [DB] [OWN_DB] [GUI] [SERIAL] [SHARDS N] [TIMEOUT S] [LABELS L...])
#   DB:     needs the private MariaDB server that the suite starts (see support/);
#           each such binary gets a database of its own there, so they run side by side.
#   OWN_DB: starts a private server of its own (it locks, hangs or kills it), so
#           it runs beside the tests that share the suite's.
#   GUI:    runs on SDL's offscreen video driver with Mesa's software OpenGL ES.
#   SERIAL: runs alone: it bit-bangs the simulated scale chip, whose clock pulses
#           must stay under 60 us, which needs a processor of its own.
#   SHARDS: a long binary's tests are split over N CTest tests NAME_1..NAME_N
#           (GoogleTest's sharding), which run side by side, each with its own
#           database or server.
#   TIMEOUT: seconds, 120 by default.
#   LABELS: CTest labels beside db and gui (e.g. cluster: a test that starts a
#           replicated cluster of its own, run once after the main suite).
# A test carries the labels db and gui as it needs them, so a run can leave
# them out (ctest -LE 'db|gui', as the armhf run under emulation does).
function(station_add_test name)
  cmake_parse_arguments(T "DB;OWN_DB;GUI;SERIAL" "SHARDS;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # A test is one file or two, each with its own anonymous namespace: nothing
  # to gain from a unity build.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${T_LIBS} station_test_support GTest::gtest GTest::gmock GTest::gtest_main station_warnings)
  set(base_env "STATION_SOURCE_DIR=${PROJECT_SOURCE_DIR};STATION_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(T_GUI)
    # The software renderer draws on the thread that calls it: its own worker
    # threads would race with the context's teardown inside the driver.
    list(APPEND base_env "SDL_VIDEODRIVER=offscreen" "LIBGL_ALWAYS_SOFTWARE=1" "LP_NUM_THREADS=0")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(labels ${T_LABELS})
  if(T_DB OR T_OWN_DB)
    list(APPEND labels db)
  endif()
  if(T_GUI)
    list(APPEND labels gui)
  endif()

  set(tests ${name})
  if(T_SHARDS)
    set(tests "")
    foreach(shard RANGE 1 ${T_SHARDS})
      list(APPEND tests ${name}_${shard})
    endforeach()
  endif()
  set(shard_index 0)
  foreach(test IN LISTS tests)
    set(env ${base_env})
    if(T_SHARDS)
      list(APPEND env "GTEST_TOTAL_SHARDS=${T_SHARDS}" "GTEST_SHARD_INDEX=${shard_index}")
      math(EXPR shard_index "${shard_index} + 1")
    endif()
    if(T_DB)
      list(APPEND env "STATION_TEST_DB_STATE=${STATION_TEST_DB_STATE}" "STATION_TEST_DB_NAME=${test}")
      set_property(GLOBAL APPEND PROPERTY STATION_TEST_DATABASES ${test})
    endif()
    add_test(NAME ${test} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}" WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                                            TIMEOUT ${T_TIMEOUT})
    if(T_SERIAL)
      set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE)
    endif()
    if(labels)
      set_tests_properties(${test} PROPERTIES LABELS "${labels}")
    endif()
    if(T_DB)
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED db_server)
    endif()
  endforeach()
endfunction()

# The suite's test registration, shared by the whole tree and the scale-only build.
# station_add_test(NAME SOURCES ... LIBS ... [DB] [OWN_DB] [GUI] [SERIAL])
#   DB:     needs the private MariaDB server that the suite starts (see support/).
#   OWN_DB: starts a private server of its own (it locks, hangs or kills it), so
#           it runs beside the tests that share the suite's.
#   GUI:    runs on SDL's offscreen video driver with Mesa's software OpenGL ES.
#   SERIAL: runs alone: it bit-bangs the simulated scale chip, whose clock pulses
#           must stay under 60 us, which needs a processor of its own.
# A test carries the labels db and gui as it needs them, so a run can leave
# them out (ctest -LE 'db|gui', as the armhf run under emulation does).
function(station_add_test name)
  cmake_parse_arguments(T "DB;OWN_DB;GUI;SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} station_test_support GTest::gtest GTest::gmock GTest::gtest_main station_warnings)
  set(env "STATION_SOURCE_DIR=${PROJECT_SOURCE_DIR};STATION_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(T_GUI)
    # The software renderer draws on the thread that calls it: its own worker
    # threads would race with the context's teardown inside the driver.
    list(APPEND env "SDL_VIDEODRIVER=offscreen" "LIBGL_ALWAYS_SOFTWARE=1" "LP_NUM_THREADS=0")
  endif()
  if(T_DB)
    list(APPEND env "STATION_TEST_DB_STATE=${STATION_TEST_DB_STATE}")
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TIMEOUT 120)
  if(T_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  set(labels "")
  if(T_DB OR T_OWN_DB)
    list(APPEND labels db)
  endif()
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  if(T_DB)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED db_server RESOURCE_LOCK db_server)
  endif()
endfunction()

# qx_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
#
# A GoogleTest executable whose tests CTest runs one by one, so that
# "ctest -j" spreads them over all cores.  The tests see the source and
# build trees as the macros QX_SOURCE_DIR and QX_BINARY_DIR.  Each waits for
# the port mapper fixture: many suites start servers that register with it.
function(qx_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             QX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT} FIXTURES_REQUIRED rpcbind)
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  set_target_properties(${name} PROPERTIES QX_TEST_PROPERTIES "${props}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# The times of day at which the clock variants start: a few minutes before
# midnight, so that the day changes while the test runs, and an afternoon.
set(QX_CLOCK_VARIANTS "BeforeMidnight=23:58:00" "Afternoon=16:00:00")
set(QX_TESTCLOCK ${CMAKE_CURRENT_LIST_DIR}/testclock.sh)

# qx_clock_variants(<gtest target> [PROPERTIES <test properties>...])
#
# The tests of a program whose code reads the time of day (dated files,
# times of day in addresses and scripts, cheap-tariff periods) once more
# for each start of QX_CLOCK_VARIANTS, as <Variant>.<Suite>.<Test>, with the
# clock of the test and of all it starts set to that time today.  A test
# that sets a clock of its own skips in its copies (a clock inside another
# is no fair test).  The copies take the test properties of
# qx_gtest, or PROPERTIES for a program that gtest_discover_tests registered
# itself.
function(qx_clock_variants target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  get_target_property(props ${target} QX_TEST_PROPERTIES)
  if(ARG_PROPERTIES)
    set(props ${ARG_PROPERTIES})
  elseif(NOT props)
    message(FATAL_ERROR "qx_clock_variants(${target}): not a qx_gtest program; give its PROPERTIES")
  endif()
  # The program's tests run through testclock.sh, which sets the clock only
  # for the copies (QX_TEST_CLOCK in their environment).
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "${QX_TESTCLOCK};--preload;${PROJECT_BINARY_DIR}/tests/sim/clockfix/libclockfix.so")
  add_dependencies(${target} clockfix)
  foreach(variant IN LISTS QX_CLOCK_VARIANTS)
    string(REPLACE "=" ";" pair "${variant}")
    list(GET pair 0 label)
    list(GET pair 1 clock)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${label}."
                         PROPERTIES ${props} ENVIRONMENT "QX_TEST_CLOCK=${clock}")
  endforeach()
endfunction()

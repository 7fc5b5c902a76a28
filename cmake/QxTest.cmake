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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

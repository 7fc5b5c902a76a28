# The SAP tools: the installer sap_setup, the id-file synchroniser
# sap_idsync and the starter sap_starter that lambda runs per id.
set(sapt ${CMAKE_CURRENT_SOURCE_DIR})
add_library(qxsaptools STATIC ${sapt}/tools/inilines.cpp ${sapt}/tools/idfiles.cpp)
target_include_directories(qxsaptools PUBLIC ${sapt}/tools)
target_link_libraries(qxsaptools PUBLIC qxsapconnect qxstdenv qxdatlib)

add_executable(sap_idsync ${sapt}/sap_idsync/main.cpp)
target_link_libraries(sap_idsync PRIVATE qxsaptools)
add_executable(sap_starter ${sapt}/sap_starter/main.cpp)
target_link_libraries(sap_starter PRIVATE qxsaptools)
file(GLOB sap_setup_sources CONFIGURE_DEPENDS ${sapt}/sap_setup/*.cpp)
if(sap_setup_sources)
  add_executable(sap_setup ${sap_setup_sources})
  target_link_libraries(sap_setup PRIVATE qxsaptools)
endif()

# The tools on a whole host (the definitions of the gateway's host tests),
# with the recording stand-ins of SAPcomm's programs.
if(TARGET alpha AND TARGET gamma_server AND TARGET dcheck)
  add_executable(sap_tools_tests ${sapt}/tests/tools_system.cpp)
  target_link_libraries(sap_tools_tests PRIVATE alphasrv qxbitmap GTest::gtest GTest::gtest_main)
  target_include_directories(sap_tools_tests PRIVATE ${sap_host_includes})
  target_compile_definitions(sap_tools_tests PRIVATE ${sap_host_defs}
    QX_SAPCOMM_SIM="${PROJECT_SOURCE_DIR}/tests/sim/sapcomm")
  add_dependencies(sap_tools_tests ${sap_host_deps} sap_idsync sap_starter o_ctl l_ctl textdb)
  if(TARGET sap_setup)
    add_dependencies(sap_tools_tests sap_setup)
  endif()
  gtest_discover_tests(sap_tools_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED rpcbind)
endif()

# Network probe and progress window.
vdz_gtest(test_probe
  SOURCES icmp_test.cpp tcpip_test.cpp progress_test.cpp
  LIBS shell_core icmp_core)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_progresswindow SOURCES progresswindow_test.cpp LIBS shell_ui)
endif()

# The probe on real sockets against workstations in network namespaces that
# the test makes (skipped where the machine allows none).
add_executable(probe_netns_driver probe_netns_main.cpp)
target_compile_options(probe_netns_driver PRIVATE ${VDZ_WARNINGS})
target_link_libraries(probe_netns_driver PRIVATE shell_core)
add_test(NAME probe_netns
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/probe_netns_test.sh $<TARGET_FILE:probe_netns_driver>)
set_tests_properties(probe_netns PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)

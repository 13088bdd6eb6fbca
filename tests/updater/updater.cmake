# Program updates: the download, the check at start and the log upload
# against a loopback FTP server; the updater run as its own process, and its
# window.
vdz_gtest(test_updater_download SOURCES download_test.cpp LIBS updater_core mkdata_core)
# Soak: a 400 MiB package fetched and checked in constant memory:
# ctest -C Soak -L soak -R updater_large_package_soak
add_test(NAME updater_large_package_soak COMMAND test_updater_download
  --gtest_filter=Updates.SoakALargePackageIsCheckedInConstantMemory CONFIGURATIONS Soak)
set_tests_properties(updater_large_package_soak PROPERTIES LABELS soak ENVIRONMENT "VDZ_SOAK=1" TIMEOUT 300)
if(TARGET vodrik)
  vdz_gtest(test_updater_vodrik SOURCES vodrik_test.cpp LIBS updater_core)
  target_compile_definitions(test_updater_vodrik PRIVATE VDZ_VODRIK="$<TARGET_FILE:vodrik>")
  add_dependencies(test_updater_vodrik vodrik)
endif()
if(TARGET vudadoze-tool)
  vdz_gtest(test_updater_tool SOURCES tool_test.cpp LIBS updater_core mkdata_core)
  target_compile_definitions(test_updater_tool PRIVATE VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>")
  add_dependencies(test_updater_tool vudadoze-tool)
endif()
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_updater_window SOURCES upg_window_test.cpp LIBS updater_ui)
endif()

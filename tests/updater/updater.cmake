# Program updates: the download, the check at start and the log upload
# against a loopback FTP server; the updater run as its own process, and its
# window.
vdz_gtest(test_updater_download SOURCES download_test.cpp LIBS updater_core mkdata_core)
if(TARGET vodrik)
  vdz_gtest(test_updater_vodrik SOURCES vodrik_test.cpp LIBS updater_core)
  target_compile_definitions(test_updater_vodrik PRIVATE VDZ_VODRIK="$<TARGET_FILE:vodrik>")
  add_dependencies(test_updater_vodrik vodrik)
endif()

# Maintenance: the index rebuild, the maintenance run with the terminal jobs,
# one-off fix-ups, the data-version migration and the backup.
vdz_gtest(test_maintenance
  SOURCES reindex_test.cpp terminal_jobs_test.cpp fixups_test.cpp migration_test.cpp backup_test.cpp
  LIBS maintenance_core mkdata_core
  TIMEOUT 300)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_maintenance_ui SOURCES windows_test.cpp LIBS maintenance_ui mkdata_core)
  # The maintenance from the main window after each window that holds tables.
  vdz_qttest(test_maintenance_after_windows SOURCES after_windows_test.cpp
    LIBS maintenance_ui attendance_ui rules_ui registry_ui shell_ui mkdata_core)
endif()
if(TARGET vudadoze-tool)
  vdz_gtest(test_maintenance_tool SOURCES tool_test.cpp LIBS maintenance_core mkdata_core)
  target_compile_definitions(test_maintenance_tool PRIVATE VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>")
  add_dependencies(test_maintenance_tool vudadoze-tool)
endif()
# Every writer of the shared data folder against links planted at its names.
vdz_gtest(test_planted_links SOURCES planted_links_test.cpp
  LIBS maintenance_core updater_core reports_core mkdata_core)
# The transfer bound each FTP caller connects with: the update's callers,
# the FTP terminals' reading and the maintenance's upload.
vdz_gtest(test_transfer_bounds SOURCES transfer_bounds_test.cpp
  LIBS maintenance_core updater_core mkdata_core)

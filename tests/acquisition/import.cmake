# Punch file import and its menu command.
vdz_gtest(test_acquisition_import
  SOURCES import_test.cpp import_processes_test.cpp
  LIBS acquisition_core tables_core mkdata_core)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_acquisition_import_ui SOURCES import_ui_test.cpp LIBS acquisition_ui mkdata_core)
endif()

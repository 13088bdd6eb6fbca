# Punch file import and its menu command.
vdz_gtest(test_acquisition_import
  SOURCES import_test.cpp import_processes_test.cpp import_compute_race_test.cpp
  LIBS acquisition_core tables_core mkdata_core SAMPLED_WHEN_SANITIZED)
# More rounds of an import racing a computation, not run by default:
# ctest -C Soak -L soak.
add_test(NAME acquisition_import_race_soak
  COMMAND test_acquisition_import --gtest_filter=ImportBesideComputation.*
  CONFIGURATIONS Soak)
set_tests_properties(acquisition_import_race_soak PROPERTIES
  LABELS soak ENVIRONMENT VDZ_RACE_ROUNDS=30 TIMEOUT 1800)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_acquisition_import_ui SOURCES import_ui_test.cpp LIBS acquisition_ui mkdata_core)
endif()

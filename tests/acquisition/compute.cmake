vdz_gtest(test_acquisition_compute
  SOURCES compute_rules_test.cpp compute_run_test.cpp compute_processes_test.cpp supplement_days_test.cpp
    day_break_test.cpp
  LIBS acquisition_core tables_core shell_core mkdata_core)

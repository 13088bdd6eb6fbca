# The punch import and the hour computation stopped part way, then run again.
vdz_gtest(test_acquisition_kill
  SOURCES kill_test.cpp
  LIBS acquisition_core tables_core shell_core mkdata_core SAMPLED_WHEN_SANITIZED)

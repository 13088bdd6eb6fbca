vdz_gtest(test_shell_lookups
  SOURCES contract_test.cpp lookups_test.cpp
  LIBS shell_core tables_core)

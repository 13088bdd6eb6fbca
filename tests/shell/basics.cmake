vdz_gtest(test_shell_basics
  SOURCES fileini_test.cpp log_test.cpp hourdate_test.cpp
  LIBS shell_core)

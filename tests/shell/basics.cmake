vdz_gtest(test_shell_basics
  SOURCES fileini_test.cpp log_test.cpp perioddates_test.cpp hourtexts_test.cpp
  LIBS shell_core)

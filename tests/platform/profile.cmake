vdz_gtest(test_platform_profile
  SOURCES fsutil_test.cpp profile_test.cpp
  LIBS platform_core)

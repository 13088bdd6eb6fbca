# The table engine: core tests, also run under the sanitizers.
vdz_gtest(test_dbf
  SOURCES
    dbf/dbf_table_test.cpp
    dbf/dbf_index_test.cpp
    dbf/dbf_damage_test.cpp
    dbf/dbf_shared_test.cpp
  LIBS dbf_core
  TIMEOUT 300)

# Writers stopped, failed and killed part way through their changes.
vdz_gtest(test_dbf_crash
  SOURCES dbf/dbf_crash_test.cpp
  LIBS vdz_test_support dbf_core
  TIMEOUT 120)

# The table engine: core tests, also run under the sanitizers.
vdz_gtest(test_dbf
  SOURCES
    dbf/dbf_table_test.cpp
    dbf/dbf_index_test.cpp
    dbf/dbf_damage_test.cpp
    dbf/dbf_shared_test.cpp
  LIBS dbf_core
  TIMEOUT 300)

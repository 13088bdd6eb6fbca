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

# More killed writers, not run by default: ctest -C Soak -L soak. Each shard
# stops after 35 s; every shard draws its own seed.
foreach(shard RANGE 1 8)
  add_test(NAME dbf_crash_soak_${shard} COMMAND test_dbf_crash --gtest_filter=Shards/KilledWriters.*/0
    CONFIGURATIONS Soak)
  set_tests_properties(dbf_crash_soak_${shard} PROPERTIES
    LABELS soak ENVIRONMENT "VDZ_CRASH_TRIALS=100000;VDZ_SOAK=1" TIMEOUT 60)
endforeach()

# CI stops the writers at a sample of the write positions; these stop them
# at every one, in GoogleTest's shards.
foreach(shard RANGE 0 5)
  add_test(NAME dbf_crash_every_write_soak_${shard} COMMAND test_dbf_crash --gtest_filter=Changes/*
    CONFIGURATIONS Soak)
  set_tests_properties(dbf_crash_every_write_soak_${shard} PROPERTIES
    LABELS soak ENVIRONMENT "VDZ_SOAK=1;GTEST_TOTAL_SHARDS=6;GTEST_SHARD_INDEX=${shard}" TIMEOUT 600)
endforeach()

# The table engine: core tests, also run under the sanitizers.
vdz_gtest(test_dbf
  SOURCES
    dbf/dbf_table_test.cpp
    dbf/dbf_index_test.cpp
    dbf/dbf_damage_test.cpp
    dbf/dbf_shared_test.cpp
    dbf/dbf_bag_pages_test.cpp
  LIBS dbf_core
  TIMEOUT 300)

# Writers stopped, failed and killed part way through their changes.
vdz_gtest(test_dbf_crash
  SOURCES dbf/dbf_crash_test.cpp
  LIBS vdz_test_support dbf_core SAMPLED_WHEN_SANITIZED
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

# The bag against an in-memory model: eight seeded random sequences of up
# to 2,000 rows in every run, none started after 30 s (the seeds are
# printed; VDZ_SEED repeats one).
vdz_gtest(test_dbf_bag_model
  SOURCES dbf/dbf_bag_model_test.cpp
  LIBS vdz_test_support dbf_core
  TIMEOUT 60)

# Soak: 1,000 sequences of up to 17,000 rows (102,000 keys in the six
# orders), 50 to a shard, every shard on its own seeds:
# ctest -C Soak -L soak -R dbf_bag_model_soak
foreach(shard RANGE 1 20)
  add_test(NAME dbf_bag_model_soak_${shard} COMMAND test_dbf_bag_model
    --gtest_filter=BagModel.RandomSequencesKeepEveryOrderEqualToTheModel
    CONFIGURATIONS Soak)
  set_tests_properties(dbf_bag_model_soak_${shard} PROPERTIES LABELS soak
    ENVIRONMENT "VDZ_BAG_SEQUENCES=50;VDZ_BAG_MAX_ROWS=17000;VDZ_BAG_SECONDS=0" TIMEOUT 1800)
endforeach()

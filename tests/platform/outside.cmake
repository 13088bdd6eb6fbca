# Record and table locks of the outside library; several processes race for
# the same locks.
vdz_gtest(test_outside_locks SOURCES outside_locks_test.cpp LIBS outside_core)
# The same locks through the table classes.
vdz_gtest(test_outside_locks_tables SOURCES outside_locks_tables_test.cpp LIBS tables_core outside_core mkdata_core)

# Soak: long random runs of the lock operations against the model, each on
# its own seed: ctest -C Soak -L soak -R outside_locks_model_soak
foreach(shard RANGE 1 4)
  add_test(NAME outside_locks_model_soak_${shard} COMMAND test_outside_locks
    --gtest_filter=*/Locks.RandomOperationsAgreeWithAModel/*
    CONFIGURATIONS Soak)
  set_tests_properties(outside_locks_model_soak_${shard} PROPERTIES LABELS soak
    ENVIRONMENT "VDZ_LOCK_OPS=40000" TIMEOUT 600)
endforeach()

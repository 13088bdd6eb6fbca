# Record and table locks of the outside library; several processes race for
# the same locks.
vdz_gtest(test_outside_locks SOURCES outside_locks_test.cpp LIBS outside_core)

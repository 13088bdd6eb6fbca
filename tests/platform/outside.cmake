# Record and table locks of the outside library; several processes race for
# the same locks.
vdz_gtest(test_outside_locks SOURCES outside_locks_test.cpp LIBS outside_core)
# The same locks through the table classes.
vdz_gtest(test_outside_locks_tables SOURCES outside_locks_tables_test.cpp LIBS tables_core outside_core mkdata_core)

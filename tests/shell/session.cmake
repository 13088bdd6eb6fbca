# Session register on a data folder made by the data-folder creator, with a
# scripted network probe.
vdz_gtest(test_shell_session SOURCES session_test.cpp LIBS shell_core tables_core outside_core mkdata_core)

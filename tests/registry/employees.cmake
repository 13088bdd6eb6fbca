# Employees: the rules on a scratch data folder, and the windows offscreen.
vdz_gtest(test_registry_employees SOURCES employees_test.cpp LIBS registry_core mkdata_core)

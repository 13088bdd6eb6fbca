# Tests of the justification codes, special exits, holidays and the
# one-field code tables: the checks and writes, and the windows.
vdz_gtest(test_rules_codes SOURCES codes_test.cpp LIBS rules_core registry_core mkdata_core)
if(TARGET rules_ui)
  vdz_qttest(test_rules_codes_ui SOURCES codes_ui_test.cpp LIBS rules_ui shell_ui widgets_ui mkdata_core)
endif()

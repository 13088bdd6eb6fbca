# Tests of the companies, sites and production lines: the checks and writes,
# and the windows.
vdz_gtest(test_registry_codetables SOURCES codetables_test.cpp LIBS registry_core mkdata_core)
if(TARGET registry_ui)
  vdz_qttest(test_registry_codetables_ui SOURCES codetables_ui_test.cpp
    LIBS registry_ui shell_ui widgets_ui mkdata_core)
endif()

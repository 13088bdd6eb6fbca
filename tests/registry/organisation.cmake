# Job orders, departments and operators: the windows driven offscreen.
if(TARGET registry_ui)
  vdz_qttest(test_registry_organisation_ui SOURCES organisation_ui_test.cpp
    LIBS registry_ui shell_ui widgets_ui mkdata_core)
endif()

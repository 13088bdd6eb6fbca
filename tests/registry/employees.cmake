# Employees: the rules on a scratch data folder, and the windows offscreen.
vdz_gtest(test_registry_employees SOURCES employees_test.cpp LIBS registry_core mkdata_core)
if(TARGET registry_ui)
  vdz_qttest(test_registry_employees_ui SOURCES employees_ui_test.cpp LIBS registry_ui shell_ui widgets_ui mkdata_core)
  target_compile_definitions(test_registry_employees_ui PRIVATE VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endif()

# Tests of the monthly page.
vdz_gtest(test_attendance_monthly SOURCES monthly_test.cpp
  LIBS attendance_core registry_core tables_core shell_core mkdata_core)
if(TARGET vudadoze-tool)
  vdz_gtest(test_attendance_monthly_tool SOURCES monthly_tool_test.cpp
    LIBS attendance_core tables_core shell_core mkdata_core)
  target_compile_definitions(test_attendance_monthly_tool PRIVATE VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>")
  add_dependencies(test_attendance_monthly_tool vudadoze-tool)
endif()
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_attendance_monthly_ui SOURCES monthly_ui_test.cpp
    LIBS attendance_ui shell_ui widgets_ui mkdata_core)
endif()

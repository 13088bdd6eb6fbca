# The report run, the monthly summary per employee and the payroll export:
# in-process, and through vudadoze-tool with the outside PDF tools.
vdz_gtest(test_reports_monthly SOURCES monthly_run_test.cpp
  LIBS reports_core tables_core shell_core mkdata_core)
target_compile_definitions(test_reports_monthly PRIVATE VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
if(TARGET vudadoze-tool)
  vdz_gtest(test_reports_monthly_tool SOURCES monthly_tool_test.cpp layout_tool_test.cpp
    LIBS reports_core tables_core shell_core mkdata_core)
  target_compile_definitions(test_reports_monthly_tool PRIVATE
    VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>"
    VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  add_dependencies(test_reports_monthly_tool vudadoze-tool)
  # The reports' layout at an office's size, not run by default: ctest -C Soak -L soak.
  add_test(NAME reports_layout_soak_200 COMMAND test_reports_monthly_tool
    --gtest_filter=MonthlyTest.ReportsOfAnOfficeMonthKeepEveryWordInItsCell CONFIGURATIONS Soak)
  set_tests_properties(reports_layout_soak_200 PROPERTIES
    LABELS soak ENVIRONMENT VDZ_LAYOUT_EMPLOYEES=200 TIMEOUT 1800)
endif()

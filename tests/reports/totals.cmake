# The job-order month summary, the period totals and the preferences.
vdz_gtest(test_reports_totals
  SOURCES pdf_support.cpp totals_test.cpp
  LIBS reports_core tables_core shell_core mkdata_core)
target_compile_definitions(test_reports_totals PRIVATE VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
target_include_directories(test_reports_totals PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_reports_extrasta_ui SOURCES extrasta_ui_test.cpp
    LIBS reports_ui shell_ui widgets_ui mkdata_core)
  target_compile_definitions(test_reports_extrasta_ui PRIVATE VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endif()
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_reports_preferenze_ui SOURCES preferenze_ui_test.cpp
    LIBS reports_ui shell_ui widgets_ui mkdata_core)
endif()
if(TARGET vudadoze-tool)
  vdz_gtest(test_reports_totals_tool SOURCES totals_tool_test.cpp
    LIBS reports_core tables_core shell_core mkdata_core)
  target_compile_definitions(test_reports_totals_tool PRIVATE
    VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>" VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  target_include_directories(test_reports_totals_tool PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_dependencies(test_reports_totals_tool vudadoze-tool)
endif()
# Every report counts an employee's hours as the monthly summary pays them,
# on a day computed from punches.
vdz_gtest(test_reports_paid_hours SOURCES paid_hours_test.cpp
  LIBS reports_core acquisition_core tables_core shell_core mkdata_core)

# The punch viewer and the weekly check: the tool as a separate process on a
# demonstration folder, the report through the outside PDF tools, and the
# windows driven offscreen.
if(TARGET vudadoze-tool)
  vdz_gtest(test_attendance_weekly
    SOURCES weekly_tool_test.cpp weekly_report_test.cpp
    LIBS tables_core shell_core mkdata_core)
  target_compile_definitions(test_attendance_weekly PRIVATE
    VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>"
    VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  add_dependencies(test_attendance_weekly vudadoze-tool)
endif()
if(TARGET attendance_ui)
  vdz_qttest(test_attendance_weekly_ui SOURCES weekly_ui_test.cpp LIBS attendance_ui mkdata_core)
  target_compile_definitions(test_attendance_weekly_ui PRIVATE VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endif()

# The punch grid, the staff-present list, the contract print and the badge
# sheet, in process on demonstration folders and read back with the
# outside PDF tools.
vdz_gtest(test_reports_punches
  SOURCES
    punches_fixture.cpp
    pdf_support.cpp
    contract_print_test.cpp
    badge_sheet_test.cpp
    punch_reports_test.cpp
  LIBS reports_core mkdata_core JPEG::JPEG)
target_compile_definitions(test_reports_punches PRIVATE VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
if(TARGET reports_ui)
  vdz_qttest(test_reports_ingresta_ui SOURCES ingresta_ui_test.cpp LIBS reports_ui mkdata_core)
  target_compile_definitions(test_reports_ingresta_ui PRIVATE VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endif()
if(TARGET vudadoze-tool)
  vdz_gtest(test_reports_punches_tool
    SOURCES punches_fixture.cpp pdf_support.cpp report_tool_test.cpp
    LIBS reports_core mkdata_core JPEG::JPEG)
  target_compile_definitions(test_reports_punches_tool PRIVATE
    VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>"
    VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  add_dependencies(test_reports_punches_tool vudadoze-tool)
endif()

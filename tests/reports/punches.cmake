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

# The job-order month summary, the period totals and the preferences.
vdz_gtest(test_reports_totals
  SOURCES pdf_support.cpp totals_test.cpp
  LIBS reports_core tables_core shell_core mkdata_core)
target_compile_definitions(test_reports_totals PRIVATE VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
target_include_directories(test_reports_totals PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

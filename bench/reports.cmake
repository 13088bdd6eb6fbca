# The monthly summary's gathering on a year of attendance against the same
# month on a table that holds only that month.
add_executable(bench_reports bench_reports.cpp)
set_target_properties(bench_reports PROPERTIES AUTOMOC OFF)
target_compile_options(bench_reports PRIVATE ${VDZ_WARNINGS})
target_include_directories(bench_reports PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_reports PRIVATE reports_core tables_core shell_core mkdata_core vdz_test_support)

# The site totals of a year against a plain scan of the same scoped order.
add_executable(bench_totals bench_totals.cpp)
set_target_properties(bench_totals PROPERTIES AUTOMOC OFF)
target_compile_options(bench_totals PRIVATE ${VDZ_WARNINGS})
target_include_directories(bench_totals PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_totals PRIVATE reports_core tables_core shell_core mkdata_core vdz_test_support)

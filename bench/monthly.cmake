# The monthly grid's paid hours fill against a plain loop, and the reads of
# one month's grid on a large attendance table.
add_executable(bench_monthly bench_monthly.cpp)
set_target_properties(bench_monthly PROPERTIES AUTOMOC OFF)
target_compile_options(bench_monthly PRIVATE ${VDZ_WARNINGS})
target_include_directories(bench_monthly PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_monthly PRIVATE attendance_core acquisition_core tables_core shell_core mkdata_core vdz_test_support)

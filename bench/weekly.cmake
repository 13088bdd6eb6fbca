# The weekly check's COMPILA against a plain read of the same week.
add_executable(bench_weekly bench_weekly.cpp)
set_target_properties(bench_weekly PROPERTIES AUTOMOC OFF)
target_compile_options(bench_weekly PRIVATE ${VDZ_WARNINGS})
target_link_libraries(bench_weekly PRIVATE attendance_core tables_core shell_core mkdata_core vdz_test_support
  benchmark::benchmark)

# The hour computation over a generated month, against a plain scan of the
# same punches.
add_executable(bench_calcore bench_calcore.cpp)
set_target_properties(bench_calcore PROPERTIES AUTOMOC OFF)
target_compile_options(bench_calcore PRIVATE ${VDZ_WARNINGS})
target_link_libraries(bench_calcore PRIVATE acquisition_core tables_core shell_core mkdata_core vdz_test_support benchmark::benchmark)

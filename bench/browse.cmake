# The data browser's model against direct reads of the same rows.
add_executable(bench_browse bench_browse.cpp)
target_compile_options(bench_browse PRIVATE ${VDZ_WARNINGS})
target_link_libraries(bench_browse PRIVATE widgets_ui tables_core shell_core mkdata_core vdz_test_support
  benchmark::benchmark)

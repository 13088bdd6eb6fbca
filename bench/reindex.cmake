# The index rebuild of a large punch table against appending its rows.
add_executable(bench_reindex bench_reindex.cpp)
set_target_properties(bench_reindex PROPERTIES AUTOMOC OFF)
target_compile_options(bench_reindex PRIVATE ${VDZ_WARNINGS})
target_include_directories(bench_reindex PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_reindex PRIVATE maintenance_core tables_core shell_core mkdata_core vdz_test_support)

# Punch file import and its menu command.
vdz_gtest(test_acquisition_import
  SOURCES import_test.cpp import_processes_test.cpp import_compute_race_test.cpp
  LIBS acquisition_core tables_core mkdata_core SAMPLED_WHEN_SANITIZED)
# More rounds of an import racing a computation, not run by default:
# ctest -C Soak -L soak.
add_test(NAME acquisition_import_race_soak
  COMMAND test_acquisition_import --gtest_filter=ImportBesideComputation.*
  CONFIGURATIONS Soak)
set_tests_properties(acquisition_import_race_soak PROPERTIES
  LABELS soak ENVIRONMENT VDZ_RACE_ROUNDS=30 TIMEOUT 1800)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_acquisition_import_ui SOURCES import_ui_test.cpp LIBS acquisition_ui mkdata_core)
endif()
# Peak memory and time of the import on files of hundreds of megabytes, made
# at run time: ctest -C Soak -L soak.
if(TARGET vudadoze-tool)
  add_executable(import_memory_soak import_memory_soak.cpp)
  set_target_properties(import_memory_soak PROPERTIES AUTOMOC OFF)
  target_compile_options(import_memory_soak PRIVATE ${VDZ_TEST_WARNINGS})
  target_include_directories(import_memory_soak PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(import_memory_soak PRIVATE acquisition_core mkdata_core vdz_test_support)
  target_compile_definitions(import_memory_soak PRIVATE VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>")
  add_dependencies(import_memory_soak vudadoze-tool)
  add_test(NAME acquisition_import_memory_soak COMMAND import_memory_soak CONFIGURATIONS Soak)
  set_tests_properties(acquisition_import_memory_soak PROPERTIES LABELS soak TIMEOUT 3600)
endif()

# The table engine's readers of outside files: table files and index bags.
vdz_fuzzer(fuzz_dbf_table SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbf_table_fuzz.cpp
  LIBS dbf_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/dbf_table)
vdz_fuzzer(fuzz_dbf_bag SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbf_bag_fuzz.cpp
  LIBS dbf_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/dbf_bag)

# The masked edit and time edit engines under random pictures, field specs
# and key sequences.
vdz_fuzzer(fuzz_masked_edit SOURCES ${CMAKE_CURRENT_LIST_DIR}/masked_edit_fuzz.cpp LIBS widgets_core)

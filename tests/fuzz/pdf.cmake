# The PDF writer's readers of outside files: PNG chunks, JPEG headers and the
# character width files.
vdz_fuzzer(fuzz_pdf_png SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdf_png_fuzz.cpp
  LIBS reports_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/pdf_png)
vdz_fuzzer(fuzz_pdf_jpeg SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdf_jpeg_fuzz.cpp
  LIBS reports_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/pdf_jpeg)
vdz_fuzzer(fuzz_pdf_widths SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdf_widths_fuzz.cpp
  LIBS reports_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/pdf_widths)

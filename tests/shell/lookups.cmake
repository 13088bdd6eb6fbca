vdz_gtest(test_shell_lookups
  SOURCES contract_test.cpp lookups_test.cpp filehandoff_test.cpp multiday_test.cpp
  LIBS shell_core tables_core printers_core mkdata_core)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_filehandoff_ui SOURCES filehandoff_ui_test.cpp LIBS shell_ui)
endif()
# The printers through a private spooler started by the test.
vdz_gtest(test_shell_printing SOURCES printing_test.cpp LIBS shell_core printers_core)

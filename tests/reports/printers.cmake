# The printer choice against a private spooler.
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_reports_printers_ui SOURCES printers_ui_test.cpp LIBS reports_ui printers_core)
endif()

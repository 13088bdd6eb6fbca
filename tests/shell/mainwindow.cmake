# Start-up, token, single instance, runtime error handler, main window.
vdz_gtest(test_shell_start
  SOURCES token_test.cpp singleinstance_test.cpp errorhandler_test.cpp startup_test.cpp
  LIBS shell_core vdz_test_support)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_mainwindow SOURCES mainwindow_test.cpp LIBS shell_ui vdz_test_support)
endif()

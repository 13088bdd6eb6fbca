# Start-up, token, single instance, runtime error handler, main window.
vdz_gtest(test_shell_start
  SOURCES token_test.cpp singleinstance_test.cpp errorhandler_test.cpp startup_test.cpp
  LIBS shell_core)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_mainwindow SOURCES mainwindow_test.cpp LIBS shell_ui)
  vdz_qttest(test_mainwindow_screen SOURCES screen_fit_test.cpp LIBS shell_ui)
  vdz_qttest(test_shell_application SOURCES shellapp_test.cpp LIBS shell_ui)
endif()

# The FTP client, its session layer and the QL helpers; the client's tests
# talk to a loopback FTP server (tests/fixtures/ftp).
vdz_gtest(test_shell_ftp
  SOURCES ftp_helpers_test.cpp ql_ftp_test.cpp rate_window_test.cpp transfer_bound_test.cpp
  LIBS shell_core)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_shell_qlhelpers_ui SOURCES qlhelpers_ui_test.cpp LIBS shell_ui)
endif()

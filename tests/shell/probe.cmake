# Network probe and progress window.
vdz_gtest(test_probe
  SOURCES icmp_test.cpp tcpip_test.cpp progress_test.cpp
  LIBS shell_core icmp_core)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_progresswindow SOURCES progresswindow_test.cpp LIBS shell_ui)
endif()

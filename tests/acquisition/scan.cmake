# The acquisition from the clock terminals: the run against the loopback FTP
# server and terminal, the run killed part way, its window and its tool
# command.
vdz_gtest(test_acquisition_scan
  SOURCES scan_test.cpp ftp_reading_model_test.cpp
  LIBS acquisition_core tables_core mkdata_core)
# FTP terminals on slow links and ones that stop or trickle: a program of
# its own, as its cases wait out the transfer bound's windows.
vdz_gtest(test_acquisition_slow_terminal
  SOURCES slow_terminal_test.cpp
  LIBS acquisition_core tables_core mkdata_core)
vdz_gtest(test_acquisition_scan_kill
  SOURCES scan_kill_test.cpp
  LIBS acquisition_core tables_core mkdata_core SAMPLED_WHEN_SANITIZED)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_acquisition_scan_ui SOURCES scan_ui_test.cpp LIBS acquisition_ui mkdata_core)
endif()
if(TARGET vudadoze-tool)
  vdz_gtest(test_acquisition_scan_tool SOURCES scan_tool_test.cpp LIBS acquisition_core mkdata_core)
  target_compile_definitions(test_acquisition_scan_tool PRIVATE VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>")
  add_dependencies(test_acquisition_scan_tool vudadoze-tool)
endif()
# The killed acquisition at every one of its moments and writes, not run by
# default: ctest -C Soak -L soak.
add_test(NAME acquisition_scan_kill_soak COMMAND test_acquisition_scan_kill CONFIGURATIONS Soak)
set_tests_properties(acquisition_scan_kill_soak PROPERTIES
  LABELS soak ENVIRONMENT VDZ_SCAN_KILL_ALL=1 TIMEOUT 900)
# A terminal on a slow link, 21,000 bytes at 300 bytes a second under the
# terminals' default bound (70 s), not run by default: ctest -C Soak -L soak.
add_test(NAME acquisition_slow_terminal_soak COMMAND test_acquisition_slow_terminal
  --gtest_filter=SlowFtpScan.ASteadyTerminalAt300BytesASecondIsReadWholeUnderTheDefaultBound CONFIGURATIONS Soak)
set_tests_properties(acquisition_slow_terminal_soak PROPERTIES LABELS soak ENVIRONMENT VDZ_SOAK=1 TIMEOUT 300)
# The FTP terminal's reading against its model over many seeds, not run by
# default: ctest -C Soak -L soak.
add_test(NAME acquisition_ftp_model_soak COMMAND test_acquisition_scan
  --gtest_filter=FtpReadingModel.* CONFIGURATIONS Soak)
set_tests_properties(acquisition_ftp_model_soak PROPERTIES LABELS soak ENVIRONMENT VDZ_FTP_MODEL_SEEDS=200 TIMEOUT 1800)

# Clock terminals: the list, the framing and the reading of a terminal
# against the loopback terminal of tests/fixtures/terminal.
vdz_gtest(test_acquisition_terminals
  SOURCES terminals_test.cpp terminal_exchange_test.cpp
  LIBS acquisition_core)
if(TARGET vudadoze-tool)
  vdz_gtest(test_acquisition_terminal_tool SOURCES terminal_tool_test.cpp LIBS acquisition_core mkdata_core)
  target_compile_definitions(test_acquisition_terminal_tool PRIVATE VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>")
  add_dependencies(test_acquisition_terminal_tool vudadoze-tool)
endif()

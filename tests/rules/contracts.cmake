# Tests of the work contracts: the logic, the tool, the windows.
vdz_gtest(test_contracts_core SOURCES contracts_test.cpp
  LIBS rules_core tables_core shell_core mkdata_core)
if(TARGET vudadoze-tool)
  vdz_gtest(test_contracts_tool SOURCES contracts_tool_test.cpp
    LIBS rules_core tables_core shell_core mkdata_core)
  target_compile_definitions(test_contracts_tool PRIVATE VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>")
  add_dependencies(test_contracts_tool vudadoze-tool)
endif()
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_contracts_ui SOURCES contracts_ui_test.cpp
    LIBS rules_ui shell_ui widgets_ui mkdata_core)
  target_compile_definitions(test_contracts_ui PRIVATE VDZ_FONT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endif()

# The data browser's cell editor.
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_widgets_column SOURCES ${CMAKE_CURRENT_LIST_DIR}/column_test.cpp
    LIBS widgets_ui tables_core shell_core mkdata_core)
endif()

# The masked edit, the time edit and the conversions between values and texts.
vdz_gtest(test_widgets_edit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/texttovalue_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/maskededit_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/timesle_test.cpp
  LIBS widgets_core)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_widgets_edit_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/edit_ui_test.cpp LIBS widgets_ui)
endif()

# Each defines a file-scope name that another file of its target also defines.
vdz_unity_skip(${CMAKE_CURRENT_LIST_DIR}/maskededit_test.cpp)

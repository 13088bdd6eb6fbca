# The masked edit, the time edit and the conversions between values and
# shown texts: the engines in widgets_core, the Qt controls in widgets_ui.
target_link_libraries(widgets_core PUBLIC platform_core tables_core)
target_sources(widgets_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MaskedEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextToValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TimeSle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Transform.cpp
)
if(TARGET widgets_ui)
  target_sources(widgets_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/MaskedEditUi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimeSleUi.cpp
  )
endif()

# Each defines a file-scope name that another file of its target also defines.
vdz_unity_skip(${CMAKE_CURRENT_LIST_DIR}/TextToValue.cpp)

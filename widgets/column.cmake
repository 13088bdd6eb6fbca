# The data browser's cell editor that picks the special edits by column.
if(TARGET widgets_ui)
  target_sources(widgets_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DataColumn.cpp)
endif()

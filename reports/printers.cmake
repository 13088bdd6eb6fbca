# The printer choice.
if(NOT VDZ_CORE_ONLY)
  if(NOT TARGET reports_ui)
    vdz_ui_library(reports_ui LIBS reports_core shell_ui widgets_ui)
  endif()
  target_sources(reports_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ui/Stampante.cpp)
  target_link_libraries(reports_ui PUBLIC printers_core)
endif()

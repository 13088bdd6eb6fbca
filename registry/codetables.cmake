# Companies, sites and production lines: one window class over three tables.
target_sources(registry_core PRIVATE CodeRows.cpp CodeTables.cpp)

if(NOT VDZ_CORE_ONLY)
  if(NOT TARGET registry_ui)
    vdz_ui_library(registry_ui LIBS registry_core shell_ui widgets_ui)
  endif()
  target_sources(registry_ui PRIVATE CodeTableWindow.cpp)
  target_link_libraries(registry_ui PUBLIC registry_core shell_ui widgets_ui)
endif()

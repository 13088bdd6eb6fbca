# The time calculator: its arithmetic and tape in maintenance_core, the
# window in maintenance_ui.
if(NOT TARGET maintenance_core)
  vdz_core_library(maintenance_core LIBS shell_core platform_core)
endif()
target_sources(maintenance_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TimeCalculator.cpp)
if(NOT VDZ_CORE_ONLY)
  if(NOT TARGET maintenance_ui)
    vdz_ui_library(maintenance_ui LIBS maintenance_core shell_ui widgets_ui)
  endif()
  target_sources(maintenance_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TmpCalcWindow.cpp)
endif()

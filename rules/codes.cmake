# Justification and supplement codes, special exits and holidays.
if(NOT TARGET rules_core)
  vdz_core_library(rules_core LIBS registry_core shell_core tables_core platform_core)
endif()
target_sources(rules_core PRIVATE Codes.cpp)
target_link_libraries(rules_core PUBLIC registry_core)

if(NOT VDZ_CORE_ONLY)
  if(NOT TARGET rules_ui)
    vdz_ui_library(rules_ui LIBS rules_core shell_ui widgets_ui)
  endif()
  target_sources(rules_ui PRIVATE CassenWindow.cpp AcpartWindow.cpp FestivitaWindow.cpp)
  target_link_libraries(rules_ui PUBLIC rules_core shell_ui widgets_ui)
endif()

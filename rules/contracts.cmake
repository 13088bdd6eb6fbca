# Work contracts: the save, delete, print and ladder changes in rules_core,
# the list, the form and the ladder dialog in rules_ui.
if(NOT TARGET rules_core)
  vdz_core_library(rules_core LIBS shell_core tables_core platform_core)
endif()
target_sources(rules_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Contracts.cpp)
target_link_libraries(rules_core PUBLIC shell_core tables_core platform_core)

if(NOT VDZ_CORE_ONLY)
  if(NOT TARGET rules_ui)
    vdz_ui_library(rules_ui LIBS rules_core reports_core shell_ui widgets_ui)
  endif()
  target_sources(rules_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ContractsWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContraForm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LadderDialog.cpp
  )
  target_link_libraries(rules_ui PUBLIC rules_core reports_core shell_ui widgets_ui)
endif()

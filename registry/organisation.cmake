# Job orders, departments and operators: their rules in registry_core, their
# windows in registry_ui.
target_sources(registry_core PRIVATE
  Departments.cpp
  JobOrderForm.cpp
  Operators.cpp
)
target_link_libraries(registry_core PUBLIC shell_core tables_core)
if(NOT VDZ_CORE_ONLY AND NOT TARGET registry_ui)
  vdz_ui_library(registry_ui LIBS registry_core shell_ui widgets_ui)
endif()
if(TARGET registry_ui)
  target_sources(registry_ui PRIVATE
    DepartmentsWindow.cpp
    JobOrdersWindow.cpp
    OperatorFormDialog.cpp
    OperatorsWindow.cpp
    OrganisationWindows.cpp
  )
  target_link_libraries(registry_ui PUBLIC registry_core shell_ui widgets_ui)
endif()

# Each defines a file-scope name that another file of its target also defines.
vdz_unity_skip(${CMAKE_CURRENT_LIST_DIR}/JobOrderForm.cpp ${CMAKE_CURRENT_LIST_DIR}/Operators.cpp)

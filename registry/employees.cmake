# Employees: the list, the form with its photo, the photo viewer and the
# badge dialog; their rules in registry_core, their windows in registry_ui.
target_sources(registry_core PRIVATE
  Badges.cpp
  EmployeeForm.cpp
  EmployeePhotos.cpp
  Employees.cpp
)
target_link_libraries(registry_core PUBLIC reports_core shell_core tables_core)
if(NOT VDZ_CORE_ONLY AND NOT TARGET registry_ui)
  vdz_ui_library(registry_ui LIBS registry_core shell_ui widgets_ui)
endif()
if(TARGET registry_ui)
  qt_add_resources(REGISTRY_BADGE_PICTURES badges.qrc)
  target_sources(registry_ui PRIVATE
    BadgesDialog.cpp
    EmployeeFormDialog.cpp
    EmployeesWindow.cpp
    PhotoViewer.cpp
    ${REGISTRY_BADGE_PICTURES}
  )
  target_link_libraries(registry_ui PUBLIC registry_core shell_ui widgets_ui)
endif()

# Each defines a file-scope name that another file of its target also defines.
vdz_unity_skip(${CMAKE_CURRENT_LIST_DIR}/EmployeeForm.cpp)

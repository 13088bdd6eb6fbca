# Maintenance: the index rebuild, the maintenance run with the terminal jobs,
# one-off fix-ups, the data-version migration and the backup.
if(NOT TARGET maintenance_core)
  vdz_core_library(maintenance_core SOURCES LIBS acquisition_core tables_core shell_core platform_core)
endif()
target_sources(maintenance_core PRIVATE
  Reindex.cpp
  Maintenance.cpp
  FixUps.cpp
  Files.cpp
  Migration.cpp
  Backup.cpp
)

if(NOT VDZ_CORE_ONLY AND NOT TARGET maintenance_ui)
  vdz_ui_library(maintenance_ui SOURCES LIBS maintenance_core shell_ui)
endif()
if(TARGET maintenance_ui)
  target_sources(maintenance_ui PRIVATE MaintenanceWindows.cpp)
endif()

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

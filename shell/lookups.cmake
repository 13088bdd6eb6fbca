# Contract detail, look-ups of the master tables, the multi-day justification
# writer and the hand-off of finished files. They read the data tables
# through the tables' core.
list(APPEND SHELL_CORE_SOURCES
  Contract.cpp
  Lookups.cpp
  FileHandoff.cpp
  MultiDay.cpp
)
list(APPEND SHELL_CORE_LIBS tables_core printers_core outside_core)
list(APPEND SHELL_UI_SOURCES
  FileHandoffUi.cpp
)

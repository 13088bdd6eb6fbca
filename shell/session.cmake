# Session register on the GUSES table; it releases locks through the lock
# library.
list(APPEND SHELL_CORE_SOURCES Session.cpp)
list(APPEND SHELL_CORE_LIBS tables_core outside_core)

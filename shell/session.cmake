# Session register on the GUSES table; it releases locks through the lock
# library. tables_core links shell_core in turn: the two static libraries
# are linked as a cycle.
list(APPEND SHELL_CORE_SOURCES Session.cpp)
list(APPEND SHELL_CORE_LIBS tables_core outside_core)

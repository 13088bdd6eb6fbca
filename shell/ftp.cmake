# FTP client and the QL message-box, event and string helpers.
list(APPEND SHELL_CORE_SOURCES QlHelpers.cpp QL_FTP.cpp)
list(APPEND SHELL_CORE_LIBS ftp_core)
list(APPEND SHELL_UI_SOURCES QlHelpersUi.cpp)

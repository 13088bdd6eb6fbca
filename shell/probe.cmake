# Network probe and progress window.
list(APPEND SHELL_CORE_SOURCES TCPIP.cpp Progress.cpp)
list(APPEND SHELL_CORE_LIBS icmp_core)
list(APPEND SHELL_UI_SOURCES ProgressWindow.cpp)

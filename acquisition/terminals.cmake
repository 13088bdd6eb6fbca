# Clock terminals: the terminal list, the command framing, the link to a
# socket terminal and the reading of its records.
list(APPEND ACQUISITION_CORE_SOURCES
  Terminals.cpp
  TerminalLink.cpp
  TerminalExchange.cpp
)

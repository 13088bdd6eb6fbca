# Acquisition from the clock terminals: the run over every terminal with the
# FTP terminals' download, and its window.
list(APPEND ACQUISITION_CORE_SOURCES
  AcquisitionRun.cpp
  FtpTerminal.cpp
)
list(APPEND ACQUISITION_UI_SOURCES AcquisitionWindow.cpp)

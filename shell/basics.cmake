# INI files, log files, hour texts and dates.
list(APPEND SHELL_CORE_SOURCES
  FileIni.cpp
  Log.cpp
  HourDate.cpp
)

# INI files, log files, hour and time texts, and period dates.
list(APPEND SHELL_CORE_SOURCES
  FileIni.cpp
  Log.cpp
  PeriodDates.cpp
  HourTexts.cpp
)

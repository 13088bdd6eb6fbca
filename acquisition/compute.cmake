# Hour computation: the run, the punch pairing and adjustment, the day
# deductions and the writer of the attendance rows.
list(APPEND ACQUISITION_CORE_SOURCES
  PunchAdjust.cpp
  DayDeductions.cpp
  PunchPairing.cpp
  DayWriter.cpp
  HourComputation.cpp
)
list(APPEND ACQUISITION_CORE_LIBS tables_core)

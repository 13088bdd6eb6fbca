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

# Each defines a file-scope name that another file of its target also defines.
vdz_unity_skip(${CMAKE_CURRENT_LIST_DIR}/PunchPairing.cpp ${CMAKE_CURRENT_LIST_DIR}/HourComputation.cpp)

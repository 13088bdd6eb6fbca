# The report run of the attendance report dialog and the monthly summary per
# employee with its payroll export.
target_sources(reports_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ReportRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MonthlyData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MonthlyRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrMens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Esporta.cpp
)

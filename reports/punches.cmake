# The punch grid, the staff-present list, the contract print and the badge
# sheet; the punch report dialog in reports_ui.
target_sources(reports_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ReportOutcome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrContr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrTess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrIng.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrPres.cpp
)
target_link_libraries(reports_core PUBLIC tables_core)

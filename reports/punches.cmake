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

if(NOT VDZ_CORE_ONLY)
  if(NOT TARGET reports_ui)
    vdz_ui_library(reports_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/IngrestaWindow.cpp
      LIBS reports_core shell_ui widgets_ui attendance_ui)
  else()
    target_sources(reports_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ui/IngrestaWindow.cpp)
    target_link_libraries(reports_ui PUBLIC attendance_ui)
  endif()
endif()

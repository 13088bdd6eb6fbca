# The job-order month summary, the period totals and the preferences: their
# data and report classes in reports_core, the windows in reports_ui.
target_sources(reports_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TotalsData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrMenb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrSald.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TotalsRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Preferenze.cpp
)
if(NOT VDZ_CORE_ONLY)
  if(NOT TARGET reports_ui)
    vdz_ui_library(reports_ui LIBS reports_core shell_ui widgets_ui)
  endif()
  target_sources(reports_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ui/PreferenzeWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/ExtraSta.cpp
  )
endif()

# Each defines a file-scope name that another file of its target also defines.
vdz_unity_skip(${CMAKE_CURRENT_LIST_DIR}/PrMenb.cpp)

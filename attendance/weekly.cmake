# The punch viewer and the weekly check with its report.
target_sources(attendance_core PRIVATE
  Ingressi.cpp
  WeeklyCheck.cpp
)
target_link_libraries(attendance_core PUBLIC reports_core shell_core tables_core)
if(TARGET attendance_ui)
  target_sources(attendance_ui PRIVATE
    IngressiWindow.cpp
    WeeklyCheckWindow.cpp
  )
  target_link_libraries(attendance_ui PUBLIC attendance_core shell_ui widgets_ui)
endif()

# Each defines a file-scope name that another file of its target also defines.
vdz_unity_skip(${CMAKE_CURRENT_LIST_DIR}/WeeklyCheck.cpp ${CMAKE_CURRENT_LIST_DIR}/IngressiWindow.cpp)

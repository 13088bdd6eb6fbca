# The monthly page: the grid and its changes in attendance_core, the page,
# the paid hours dialog and the day detail in attendance_ui.
target_sources(attendance_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MonthlyGrid.cpp)
if(TARGET attendance_ui)
  target_sources(attendance_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MonthlyPage.cpp)
endif()

# Each defines a file-scope name that another file of its target also defines.
vdz_unity_skip(${CMAKE_CURRENT_LIST_DIR}/MonthlyGrid.cpp)

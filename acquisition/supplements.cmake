# Automatic justifications and the recalculation dialog.
list(APPEND ACQUISITION_CORE_SOURCES Supplements.cpp)
list(APPEND ACQUISITION_CORE_LIBS tables_core)
list(APPEND ACQUISITION_UI_SOURCES RecalcDialog.cpp)

# Each defines a file-scope name that another file of its target also defines.
vdz_unity_skip(${CMAKE_CURRENT_LIST_DIR}/Supplements.cpp)

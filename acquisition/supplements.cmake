# Automatic justifications and the recalculation dialog.
list(APPEND ACQUISITION_CORE_SOURCES Supplements.cpp)
list(APPEND ACQUISITION_CORE_LIBS tables_core)
list(APPEND ACQUISITION_UI_SOURCES RecalcDialog.cpp)

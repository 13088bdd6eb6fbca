# Import of punch text files into the punch table, and its menu command.
list(APPEND ACQUISITION_CORE_SOURCES PunchImport.cpp PunchReader.cpp PunchWriter.cpp)
list(APPEND ACQUISITION_UI_SOURCES PunchImportUi.cpp)

# Program updates: the download, the check at start and the log upload of
# the main program, and the updater's own logic, in updater_core; the
# updater's window in updater_ui.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
vdz_core_library(updater_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/UpdateSettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Signing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Download.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogUpload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Vodrik.cpp
  LIBS shell_core platform_core OpenSSL::Crypto)
if(NOT VDZ_CORE_ONLY)
  vdz_ui_library(updater_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpgWindow.cpp LIBS updater_core widgets_ui)
endif()

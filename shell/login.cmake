# Operator login, password hashing, installation settings and the start-up
# checks of the main window (tables, fonts, error logs).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
list(APPEND SHELL_CORE_SOURCES Password.cpp Login.cpp StartupChecks.cpp)
list(APPEND SHELL_CORE_LIBS OpenSSL::Crypto)
list(APPEND SHELL_UI_SOURCES LoginDialog.cpp)

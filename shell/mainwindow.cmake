# Start-up, exclusive-operation token, single instance, runtime error handler,
# main window with its menu, message boxes, help and about box.
list(APPEND SHELL_CORE_SOURCES
  Token.cpp
  SingleInstance.cpp
  ErrorHandler.cpp
  Startup.cpp
  Menu.cpp
)
list(APPEND SHELL_UI_SOURCES
  MainWindow.cpp
  QtMessages.cpp
  Help.cpp
  HelpAbout.cpp
)

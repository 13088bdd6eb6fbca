# Login, passwords and installation settings on a data folder made by the
# data-folder creator, whose options are run through the tool itself; the
# start-up checks; the login dialog and a whole start and shut-down.
vdz_gtest(test_shell_login SOURCES login_test.cpp startupchecks_test.cpp
  LIBS shell_core tables_core outside_core mkdata_core)
add_dependencies(test_shell_login vudadoze-mkdata)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_login_ui SOURCES login_ui_test.cpp LIBS shell_ui tables_core outside_core mkdata_core)
endif()

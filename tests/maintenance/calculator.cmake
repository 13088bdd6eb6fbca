# Tests of the time calculator.
vdz_gtest(test_maintenance_calculator SOURCES calculator_test.cpp LIBS maintenance_core)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_maintenance_calculator_ui SOURCES calculator_ui_test.cpp LIBS maintenance_ui)
endif()

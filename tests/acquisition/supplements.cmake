vdz_gtest(test_acquisition_supplements SOURCES supplements_test.cpp LIBS acquisition_core mkdata_core)
if(NOT VDZ_CORE_ONLY)
  vdz_qttest(test_acquisition_recalc SOURCES recalc_dialog_test.cpp LIBS acquisition_ui mkdata_core)
endif()

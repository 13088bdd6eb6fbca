# An office's month run through the programs and read back by the
# independent reader: 40 employees in CI; the sizes an office reaches under
# the soak label (ctest -C Soak -L soak).
if(TARGET vudadoze-tool AND TARGET vudadoze-mkdata)
  vdz_gtest(test_acquisition_office SOURCES office_month_test.cpp LIBS platform_core SAMPLED_WHEN_SANITIZED)
  target_compile_definitions(test_acquisition_office PRIVATE
    VDZ_TOOL="$<TARGET_FILE:vudadoze-tool>" VDZ_MKDATA="$<TARGET_FILE:vudadoze-mkdata>")
  add_dependencies(test_acquisition_office vudadoze-tool vudadoze-mkdata)
  # employees, months, first month
  foreach(size 200,1,10/2026 300,1,10/2026 50,12,01/2025)
    string(REPLACE "," ";" size "${size}")
    list(GET size 0 employees)
    list(GET size 1 months)
    list(GET size 2 from)
    add_test(NAME office_soak_${employees}x${months} COMMAND test_acquisition_office CONFIGURATIONS Soak)
    set_tests_properties(office_soak_${employees}x${months} PROPERTIES LABELS soak TIMEOUT 3600
      ENVIRONMENT "VDZ_OFFICE_EMPLOYEES=${employees};VDZ_OFFICE_MONTHS=${months};VDZ_OFFICE_FROM=${from}")
  endforeach()
endif()

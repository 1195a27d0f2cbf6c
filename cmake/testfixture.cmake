# A native program that writes what a package's test compares with, run by
# ctest as a fixture before that test (also before a test run under Wine);
# the test finds the output through an environment variable.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/testfixture.cmake)
#   kavri_test_fixture(TEST nodra/internal/platform NAME magick-scale-images
#                      VARIABLE KAVRI_MAGICK_SCALE OUTPUT ${CMAKE_BINARY_DIR}/magick-scale
#                      COMMAND ${PROJECT_SOURCE_DIR}/scripts/magick-scale-images <output>)
function(kavri_test_fixture)
  cmake_parse_arguments(F "" "TEST;NAME;VARIABLE;OUTPUT" "COMMAND" ${ARGN})
  if(NOT KAVRI_BUILD_TESTS)
    return()
  endif()
  # Every ctest entry of the package (a sharded test has several).
  kavri_test_names(tests ${F_TEST})
  if(NOT tests)
    return()
  endif()
  add_test(NAME ${F_NAME} COMMAND ${F_COMMAND})
  set_tests_properties(${F_NAME} PROPERTIES FIXTURES_SETUP kavri_${F_NAME} TIMEOUT 60)
  set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED kavri_${F_NAME})
  set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT "${F_VARIABLE}=${F_OUTPUT}")
endfunction()

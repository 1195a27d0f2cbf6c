# HarfBuzz's shaping of the text engine's test strings in the font files that
# stand in for the Windows families under Wine, as a ctest fixture: it runs
# natively before the Wine test and writes one file into the build folder,
# which the test finds through KAVRI_HB_SHAPING.
#
#   include(${CMAKE_CURRENT_SOURCE_DIR}/hbshape.cmake)
#   kavri_use_hb_shape_expectations(nodra/internal/platform/windows)

set(KAVRI_HB_SHAPING ${CMAKE_BINARY_DIR}/hb-shaping/shaping.txt)

function(kavri_use_hb_shape_expectations test)
  if(NOT KAVRI_BUILD_TESTS OR NOT TEST ${test})
    return()
  endif()
  add_test(NAME hb-shape-expectations
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/hb-shape-expectations
                   ${CMAKE_CURRENT_SOURCE_DIR}/testdata/shaping-cases.txt ${KAVRI_HB_SHAPING})
  set_tests_properties(hb-shape-expectations PROPERTIES
                       FIXTURES_SETUP kavri_hb_shaping TIMEOUT 60)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED kavri_hb_shaping)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "KAVRI_HB_SHAPING=${KAVRI_HB_SHAPING}")
endfunction()

# HarfBuzz's shaping of the text engine's test strings in the font files that
# stand in for the Windows families under Wine, as a ctest fixture: it runs
# natively before the Wine test and writes one file into the build folder,
# which the test finds through KAVRI_HB_SHAPING.
#
#   include(${CMAKE_CURRENT_SOURCE_DIR}/hbshape.cmake)
#   kavri_use_hb_shape_expectations(nodra/internal/platform/windows)

include(${PROJECT_SOURCE_DIR}/cmake/testfixture.cmake)
set(KAVRI_HB_SHAPING ${CMAKE_BINARY_DIR}/hb-shaping/shaping.txt)

function(kavri_use_hb_shape_expectations test)
  kavri_test_fixture(TEST ${test} NAME hb-shape-expectations
                     VARIABLE KAVRI_HB_SHAPING OUTPUT ${KAVRI_HB_SHAPING}
                     COMMAND ${PROJECT_SOURCE_DIR}/scripts/hb-shape-expectations
                             ${CMAKE_CURRENT_SOURCE_DIR}/testdata/shaping-cases.txt
                             ${KAVRI_HB_SHAPING})
endfunction()

# Pango's drawing of the label rasterizer's test strings in the font files
# that stand in for the Windows families under Wine, as a ctest fixture: it
# runs natively before the Wine test and writes gray images into the build
# folder, which the test finds through KAVRI_PANGO_LABELS.
#
#   include(${CMAKE_CURRENT_SOURCE_DIR}/pangolabels.cmake)
#   kavri_use_pango_label_images(nodra/internal/platform/windows)

set(KAVRI_PANGO_LABELS ${CMAKE_BINARY_DIR}/pango-labels)

function(kavri_use_pango_label_images test)
  if(NOT KAVRI_BUILD_TESTS OR NOT TEST ${test})
    return()
  endif()
  add_test(NAME pango-label-images
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/pango-label-images
                   ${CMAKE_CURRENT_SOURCE_DIR}/testdata/label-cases.txt ${KAVRI_PANGO_LABELS})
  set_tests_properties(pango-label-images PROPERTIES
                       FIXTURES_SETUP kavri_pango_labels TIMEOUT 60)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED kavri_pango_labels)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "KAVRI_PANGO_LABELS=${KAVRI_PANGO_LABELS}")
endfunction()

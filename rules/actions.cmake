# The rule actions, and the scanning harness their tests run through.
target_sources(koravel_obj PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/commands.cc
  ${CMAKE_CURRENT_LIST_DIR}/dispatch.cc
  ${CMAKE_CURRENT_LIST_DIR}/lookup.cc
  ${CMAKE_CURRENT_LIST_DIR}/segment.cc
  ${CMAKE_CURRENT_LIST_DIR}/sentence.cc
  ${CMAKE_CURRENT_LIST_DIR}/words.cc)
if(KORAVEL_BUILD_TESTS)
  target_sources(koravel_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/scan_harness.cc
    ${CMAKE_CURRENT_LIST_DIR}/segment_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/words_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/lookup_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/sentence_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/commands_test.cc)
endif()

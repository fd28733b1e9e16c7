# The message driver and the spelled-character pass, with their tests and
# the end-to-end tests over the in-memory host.
target_sources(koravel_obj PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/message.cc
  ${CMAKE_CURRENT_LIST_DIR}/spell.cc)
if(KORAVEL_BUILD_TESTS)
  target_sources(koravel_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/e2e_harness.cc
    ${CMAKE_CURRENT_LIST_DIR}/message_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/spell_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/e2e_test.cc)
endif()

# Whole-pipeline robustness tests: allocation failures, equivalences, long and
# hostile inputs, and the replay of the fuzzer's committed inputs.
if(KORAVEL_BUILD_TESTS)
  target_sources(koravel_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/stress_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/equivalence_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_test.cc
    ${PROJECT_SOURCE_DIR}/fuzz/harness.cc)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_test.cc
    TARGET_DIRECTORY koravel_tests PROPERTIES
    COMPILE_DEFINITIONS "KORAVEL_FUZZ_DIR=\"${PROJECT_SOURCE_DIR}/fuzz\"")
endif()

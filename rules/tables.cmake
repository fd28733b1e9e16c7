# The rule set: flex runs at build time into ${KORAVEL_GENERATED}; only the
# tables of its output are compiled into the library (tables.cc).
set(KORAVEL_LEX ${KORAVEL_GENERATED}/koravel_lex.inc)
set(KORAVEL_LEX_CHECK ${KORAVEL_GENERATED}/koravel_lex_check.h)

add_custom_command(
  OUTPUT ${KORAVEL_LEX} ${KORAVEL_LEX_CHECK}
  COMMAND ${CMAKE_COMMAND} -DFLEX=${FLEX_EXECUTABLE}
          -DINPUT=${CMAKE_CURRENT_LIST_DIR}/koravel.l
          -DOUTPUT=${KORAVEL_LEX} -DCHECK=${KORAVEL_LEX_CHECK}
          -P ${PROJECT_SOURCE_DIR}/cmake/flex_tables.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/koravel.l ${PROJECT_SOURCE_DIR}/cmake/flex_tables.cmake
  COMMENT "Generating the scanner tables from koravel.l"
  VERBATIM)
# The same tables expanded to one entry per state and byte, with what the
# engine's fast path may take in the running-text conditions, derived from
# them (rules/dense_tables.py).
set(KORAVEL_DENSE ${KORAVEL_GENERATED}/koravel_dense.inc)
add_custom_command(
  OUTPUT ${KORAVEL_DENSE}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/dense_tables.py ${KORAVEL_LEX} ${KORAVEL_DENSE}
          --fast INITIAL:ACT_TOKEN:ACT_BLANK --fast S_TEXT_TERM:ACT_TOKEN:ACT_TERM_BLANK
  DEPENDS ${KORAVEL_LEX} ${CMAKE_CURRENT_LIST_DIR}/dense_tables.py
  COMMENT "Expanding the scanner tables to one entry per state and byte"
  VERBATIM)
add_custom_target(koravel_lex DEPENDS ${KORAVEL_LEX} ${KORAVEL_LEX_CHECK} ${KORAVEL_DENSE})
add_dependencies(koravel_obj koravel_lex)

target_sources(koravel_obj PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tables.cc)
# The generated scanner is not ours to keep warning-free: -w, this one file
# only. -O2 in every build type: flex's own functions (never called, some of
# them calling exit) are then dropped, and only the tables stay.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tables.cc
  TARGET_DIRECTORY koravel_obj
  PROPERTIES COMPILE_OPTIONS "-w;-O2" OBJECT_DEPENDS "${KORAVEL_LEX};${KORAVEL_LEX_CHECK};${KORAVEL_DENSE}")

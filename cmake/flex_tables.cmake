# flex_tables.cmake - runs flex on the rule set at build time (cmake -P).
#
#   cmake -DFLEX=<flex> -DINPUT=<rules.l> -DOUTPUT=<generated scanner>
#         -DCHECK=<check header> -P flex_tables.cmake
#
# Any output of flex on either stream fails the build: a warning such as
# "rule cannot be matched" means the rule set is not what it says. From the
# generated scanner it then takes what the engine must agree with and writes
# it into the check header, which rules/tables.cc turns into static_asserts
# (and a test compares with the tables, which are not constant expressions):
#   - the literals of flex's own match loop (jam state, jam base, first
#     template state, class of a NUL inside the data);
#   - for every rule n, the action name its action returns (rule n must be
#     action n).
foreach(var FLEX INPUT OUTPUT CHECK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "flex_tables.cmake: ${var} not given")
  endif()
endforeach()

execute_process(
  COMMAND ${FLEX} -o ${OUTPUT} ${INPUT}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  file(REMOVE ${OUTPUT} ${CHECK})
  message(FATAL_ERROR "flex failed or warned on ${INPUT} (status ${status}):\n${out}${err}")
endif()

# (No pattern below may hold a semicolon: CMake would split it as a list.)
file(READ ${OUTPUT} scanner)

function(take_literal name regex)
  if(NOT scanner MATCHES "${regex}")
    file(REMOVE ${OUTPUT} ${CHECK})
    message(FATAL_ERROR "flex_tables.cmake: no ${name} in the generated scanner")
  endif()
  set(${name} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

take_literal(first_template "if \\( yy_current_state >= ([0-9]+) \\)")
take_literal(jam_base "while \\( yy_base\\[yy_current_state\\] != ([0-9]+) \\)")
take_literal(jam_state "yy_is_jam = \\(yy_current_state == ([0-9]+)\\)")
take_literal(nul_class "\\(\\*yy_cp \\? yy_ec\\[YY_SC_TO_UI\\(\\*yy_cp\\)\\] : ([0-9]+)\\)")

# A rule that can match a line end has a comment line before YY_RULE_SETUP.
set(rule_case "case ([0-9]+):\n(/\\* rule [0-9]+ can match eol \\*/\n)?YY_RULE_SETUP\n{ return (ACT_[A-Z0-9_]+)")
string(REGEX MATCHALL "${rule_case}" cases "${scanner}")
set(checks "")
set(count 0)
foreach(c IN LISTS cases)
  string(REGEX MATCH "${rule_case}" m "${c}")
  string(APPEND checks "KV_RULE_CHECK(${CMAKE_MATCH_1}, ${CMAKE_MATCH_3})\n")
  math(EXPR count "${count} + 1")
endforeach()

file(WRITE ${CHECK} "/* Generated from ${INPUT} by flex_tables.cmake: do not edit. */
#define KV_GEN_FIRST_TEMPLATE ${first_template}
#define KV_GEN_JAM_BASE ${jam_base}
#define KV_GEN_JAM_STATE ${jam_state}
#define KV_GEN_NUL_CLASS ${nul_class}
#define KV_GEN_RULE_ACTIONS ${count}
#ifdef KV_RULE_CHECK
${checks}#endif
")

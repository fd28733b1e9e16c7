# Fails unless the library's only writable data are the instance table, the
# open count and the module-wide block (all scanner and rule state lives in
# per-instance records). Run as: cmake -DNM=... -DLIBRARY=... -P CheckDataSymbols.cmake
execute_process(COMMAND ${NM} -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(unexpected "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [bBdD] (.*)$")
    set(name "${CMAKE_MATCH_1}")
    # Linker and runtime bookkeeping, not ours.
    if(name MATCHES "^(__bss_start|_edata|_end|__dso_handle|__TMC_END__|_DYNAMIC|_GLOBAL_OFFSET_TABLE_|completed\\.[0-9]+|__frame_dummy_init_array_entry|__do_global_dtors_aux_fini_array_entry|DW\\.ref\\..*)$")
      continue()
    endif()
    if(name MATCHES "instanceTable|openCount|moduleBlock")
      continue()
    endif()
    list(APPEND unexpected "${line}")
  endif()
endforeach()
if(unexpected)
  string(REPLACE ";" "\n" text "${unexpected}")
  message(FATAL_ERROR "writable data symbols besides the instance table:\n${text}")
endif()

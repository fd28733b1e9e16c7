# Fails when a module source includes a header of a layer above its own.
# The layers, from the base up: base, lexicon, scanner, rules, segment, api,
# register; a file may include its own layer and those below. Tests (*_test.*)
# sit on top with the test support (testhost/), the tools, the benchmark and
# the fuzzer, and are not checked. Run as: cmake -DSOURCE_DIR=... -P CheckIncludes.cmake
set(layers base lexicon scanner rules segment api register)
set(top testhost tools bench fuzz)
set(upward "")
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  file(GLOB sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cc ${SOURCE_DIR}/${layer}/*.c
       ${SOURCE_DIR}/${layer}/*.l)
  foreach(source IN LISTS sources)
    if(source MATCHES "_test\\.[a-z]+$")
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" folder "${line}")
      list(FIND layers ${folder} target)
      list(FIND top ${folder} onTop)
      if(target GREATER rank OR onTop GREATER -1)
        string(STRIP "${line}" line)
        list(APPEND upward "${source}: ${line} (${layer} includes only itself and the layers below)")
      endif()
    endforeach()
  endforeach()
endforeach()
if(upward)
  string(REPLACE ";" "\n" text "${upward}")
  message(FATAL_ERROR "includes that run upward:\n${text}")
endif()

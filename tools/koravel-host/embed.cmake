# Writes INPUT as the C++ array kServePage (with a final NUL) and its size
# kServePageSize into OUTPUT: the server's page, built into the program.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from page.html at build time; do not edit.\n"
  "#include <cstddef>\n"
  "extern const char kServePage[];\n"
  "extern const std::size_t kServePageSize;\n"
  "const char kServePage[] = {\n${bytes}'\\0'};\n"
  "const std::size_t kServePageSize = ${size};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})

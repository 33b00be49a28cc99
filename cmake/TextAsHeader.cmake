# cmake -DINPUT=<text file> -DOUTPUT=<header> -DNAME=<identifier> -DSOURCE=<what the text is made from>
#       -P TextAsHeader.cmake
# Writes the text as a NUL-terminated char array: no raw-string length limit or delimiter to
# mind, whatever the text holds.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Sixteen bytes a line.
string(REPEAT "'[^']+'," 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
     "#pragma once\n// Made at build time from ${SOURCE}; edit that, not this.\n\n"
     "inline constexpr char ${NAME}[] = {\n  ${bytes}'\\0'};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

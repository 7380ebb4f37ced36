# Writes a C++ source holding one file's bytes as a constant array.
# cmake -DINPUT=<file> -DOUTPUT=<source.cpp> -DSYMBOL=<name> -P EmbedFile.cmake
foreach(var INPUT OUTPUT SYMBOL)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "EmbedFile.cmake needs -D${var}=...")
    endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
    message(FATAL_ERROR "${INPUT} is empty")
endif()
math(EXPR size "${hex_length} / 2")

string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
string(REPEAT "0x.., " 16 row)
string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
string(REGEX REPLACE " +\n" "\n" bytes "${bytes}")
string(REGEX REPLACE "[ \n]+$" "" bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)

file(WRITE "${OUTPUT}.tmp" "// Generated from ${input_name} at build time; do not edit.
#include \"resources/EmbeddedImages.h\"

namespace
{
const unsigned char bytes[${size}] = {
    ${bytes}
};
} // namespace

namespace BinaryData
{
const char* const ${SYMBOL} = reinterpret_cast<const char*> (bytes);
const int ${SYMBOL}Size = static_cast<int> (sizeof (bytes));
} // namespace BinaryData
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

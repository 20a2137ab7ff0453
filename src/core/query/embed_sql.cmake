# Turns one .sql file into a C++ source that holds its bytes unchanged (as a byte array, so no
# quoting or line-end handling of the compiler can touch the text).
#   cmake -DINPUT=<file.sql> -DOUTPUT=<file.cpp> -DNAME=<function name> -P embed_sql.cmake
foreach(var INPUT OUTPUT NAME)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "embed_sql.cmake: ${var} not set")
    endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")

# 16 bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")

get_filename_component(input_name "${INPUT}" NAME)
set(text "// Generated from ${input_name} by embed_sql.cmake: edit the .sql file, not this one.
#include \"query/embedded_sql.h\"

namespace kelta::query::embedded {

namespace {
// ${byte_count} bytes, then a terminating zero so that an empty file still gives an array.
const unsigned char kBytes[] = {
    ${bytes}0x00};
}  // namespace

std::string_view ${NAME}() { return {reinterpret_cast<const char*>(kBytes), sizeof kBytes - 1}; }

}  // namespace kelta::query::embedded
")

# Rewrite only on change, so that a touched but unchanged .sql file recompiles nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${text}")

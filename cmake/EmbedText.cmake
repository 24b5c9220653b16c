# Script mode: turns a text file into a C++ source that holds its bytes, so
# that a fixed script ships inside the program and cannot go missing from an
# installation.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<namespace::name> -P EmbedText.cmake
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _hex_length)
math(EXPR _size "${_hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" _bytes "${_bytes}")
string(REGEX MATCH "^(.*)::([^:]+)$" _match "${SYMBOL}")
set(_namespace "${CMAKE_MATCH_1}")
set(_name "${CMAKE_MATCH_2}")
get_filename_component(_input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new" "// Made by the build from ${_input_name}; edit that file instead.
#include <string_view>

namespace ${_namespace} {
namespace {
const unsigned char bytes[] = {
${_bytes}
0x00};
}  // namespace
extern const std::string_view ${_name};
const std::string_view ${_name}(reinterpret_cast<const char*>(bytes), ${_size});
}  // namespace ${_namespace}
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

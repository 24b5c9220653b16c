#pragma once

// Members of configuration objects read as the values they stand for.

#include "runtime/json_file.h"

#include <string>
#include <string_view>

namespace runtime {

// The trimmed text of a member that names a file or folder. Only a text can:
// a number, a truth value, an object or an array counts as missing, like a
// missing member or null (empty text), and never becomes a path of its JSON
// form.
std::string path_member_text(const Json& object, std::string_view key);

// The trimmed text form of a member of any kind (a number as its JSON text);
// empty when the member is missing or null.
std::string member_text(const Json& object, std::string_view key);

// A value's truth: false, null, 0, "", [] and {} are false, all else true.
bool json_truth(const Json& value);

}  // namespace runtime

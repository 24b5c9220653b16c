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

// The member that is an object, else an empty object (also when `object` is
// none): an optional section of a configuration or an answer, read without a
// check at every step.
const Json& object_section(const Json& object, std::string_view key);

// The trimmed text form of a member of any kind (a number as its JSON text);
// empty when the member is missing or null.
std::string member_text(const Json& object, std::string_view key);

// A configuration member that a task uses as text: its trimmed text (a number
// as its JSON text), empty when missing or null. An array, an object or a
// truth value throws UserError naming the member and the type expected, so
// that "[]" never becomes an address, a recipient or a command argument.
std::string config_text(const Json& config, std::string_view key);

// The same for a member that names a file or folder, where only a text is
// taken: a number throws too instead of counting as "not set".
std::string config_path_text(const Json& config, std::string_view key);

// A value's truth: false, null, 0, [] and {} are false; a text is false when,
// trimmed and in any case, it is "", "0", "false", "no" or "off" (a switch
// written by hand as "false" means off); all else is true.
bool json_truth(const Json& value);

}  // namespace runtime

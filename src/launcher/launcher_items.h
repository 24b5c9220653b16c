#pragma once

// One entry of the item list: its type, texts and where it points. Resolving
// never ends the process: a broken reference comes back as an error text, so
// the window can show it instead of stopping.

#include "runtime/json_file.h"

#include <optional>
#include <string>

namespace launcher {

using runtime::Json;
namespace fs = std::filesystem;

// The text form of a member, empty when it is missing or null.
std::string member_text(const Json& object, const char* name);

// type trimmed and lower-cased, "script" when missing or empty.
std::string item_type(const Json& item);
bool is_script_item(const Json& item);
// name or "Položka".
std::string item_name(const Json& item);
// description trimmed, or "Bez popisu.".
std::string item_description(const Json& item);
// name or "Skupina".
std::string group_name(const Json& group);

struct ItemTarget {
  std::optional<fs::path> path;  // absent when the reference cannot be resolved
  std::string error;             // why, with the registry's wording

  bool resolved() const { return path.has_value(); }
};

// A script: its source or placeholder path, not required to exist. Anything
// else: the path key of cesty.json (the special keys included), not required
// to exist either; the file item's loader reports a missing file.
ItemTarget resolve_item_path(const Json& item);

// "Task ID: {task_id}" for a script with a task id, else the resolved path
// (or the reason it has none).
std::string describe_item_tooltip(const Json& item);

// The task id of a path, or empty text (also when the registry is broken).
std::string task_id_for_path(const fs::path& path);

}  // namespace launcher

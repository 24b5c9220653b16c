#pragma once

// The one reader of the path registry cesty.json. It parses the file into a
// RegistrySnapshot once per change of the file and hands the same snapshot to
// every question until the file changes again, so the launcher's items, the
// self-check, the task registry and a task's path keys all read one rule and
// an edited file applies to the next question. Every failure is a
// RegistryError whose kind has one text, made here.

#include "runtime/errors.h"
#include "runtime/json_file.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The error of a failure with its one text. file: the file the failure
// concerns (cesty.json for its keys, the JSON file itself, the missing path);
// subject: the key, or the label of a JSON file; detail: the reader's reason.
RegistryError registry_error(RegistryFailure kind, const fs::path& file, std::string_view subject = {},
                             std::string_view detail = {});

// The text for a required path that does not exist (RegistryFailure::path_missing).
std::string missing_path_message(const std::optional<std::string>& key, const fs::path& path);

// A dotted key walked member by member; absent when any piece is missing.
const Json* lookup_nested(const Json& root, std::string_view key);

// Components of a registry path text: backslashes are separators too, empty
// components and "." vanish, ".." stays.
std::vector<std::string> registry_path_components(std::string_view text);

// A task's description in the registry's scripts map.
struct ScriptDescriptor {
  std::string source_path;   // trimmed; may be empty
  std::string task_id;       // trimmed
  std::string entry_module;  // trimmed; may be empty
  bool text_form = false;    // written as a bare text, not as an object

  bool operator==(const ScriptDescriptor&) const = default;
};

// Reads a text or object descriptor; absent for any other JSON value.
std::optional<ScriptDescriptor> read_script_descriptor(const Json& value, std::string_view script_key);

// "_ours/Skripty/posilani_sms.task" gives "_ours.Skripty.posilani_sms"; a path
// without the script extension gives empty text.
std::string derive_entry_module(std::string_view source_path);

// "scripts.<name>" unless the key already begins with "scripts.".
std::string script_member_key(std::string_view script_key);

// One reading of cesty.json. Paths are not resolved here: the data root they
// may point into can change while the file does not.
class RegistrySnapshot {
 public:
  RegistrySnapshot(fs::path file, Json document);

  const fs::path& file() const { return file_; }
  const Json& document() const { return document_; }

  // The trimmed text of a dotted path key (no special keys). Throws
  // key_missing or key_not_text.
  std::string path_text(std::string_view key) const;

  // The descriptor of "name" or "scripts.name". Throws blank_script_key,
  // key_missing (for scripts itself too), scripts_not_object or
  // descriptor_invalid.
  ScriptDescriptor script(std::string_view script_key) const;

  // The task descriptors of the scripts map in file order (blank names and
  // null values skipped; none when scripts is missing or no object). Throws
  // descriptor_invalid for the first entry that is neither text nor object.
  const std::vector<ScriptDescriptor>& tasks() const;

 private:
  fs::path file_;
  Json document_;
  std::vector<ScriptDescriptor> tasks_;
  std::optional<RegistryError> tasks_error_;
};

// The snapshot of the registry as the file is now. Throws file_missing,
// file_unreadable or file_not_object.
std::shared_ptr<const RegistrySnapshot> read_registry();

}  // namespace runtime

#pragma once

// The path registry cesty.json: keys to paths, the tasks' descriptors, and the
// regular-expression configuration. Every call asks the registry reader
// (runtime/registry_reader.h), which reads the file again only when it
// changed; a broken or missing entry fails with RegistryError, which ends a
// task with its message (status 1).

#include "runtime/json_file.h"
#include "runtime/registry_reader.h"
#include "runtime/runtime_roots.h"

#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// The built-in defaults of regex.json (a function for the same reason as
// default_main_config).
const Json& default_regex_config();

// Technik/…, Klienti/… and Logs/… go into the data root in force, anything
// else below the runtime root; absolute paths stay as they are.
fs::path resolve_relative_path(std::string_view path);

fs::path get_paths_config_path();
// The registry object; aborts when it is missing, unreadable or not an object.
Json load_paths_config();

fs::path resolve_configured_path(std::string_view key, bool required = true);
fs::path resolve_path_reference(std::string_view reference, bool required = true);

// <runtime root>/_embedded_tasks/<task id>.task for a task without a source file.
fs::path placeholder_script_path(std::string_view task_id, std::string_view module_name = {});

// A path key of the registry resolved by the relative-path rule, without the
// special keys.
fs::path registry_key_path(const RegistrySnapshot& registry, std::string_view key);

// Which path a descriptor written as blank text gives: the placeholder path
// (what a script key names) or the text resolved, i.e. the runtime root (what
// the task registry and the self-check take).
enum class BlankTextDescriptor { placeholder, resolved };

// The path of a task's descriptor: its source path resolved, else its
// placeholder path. Throws descriptor_empty (for the key) when the
// descriptor has neither a source path nor a task id nor an entry module.
fs::path script_descriptor_path(const ScriptDescriptor& descriptor, BlankTextDescriptor blank_text,
                                std::string_view key);

// The path of "name" or "scripts.name" in this registry.
fs::path registry_script_path(const RegistrySnapshot& registry, std::string_view script_key,
                              BlankTextDescriptor blank_text);

// The task's source path or its placeholder path, for "name" or "scripts.name".
fs::path resolve_script_path(std::string_view script_key, bool required = true);

// A path text from a configuration, or the fallback key when the text is blank.
// Throws ArgumentError "Chybí cesta i fallback_key." when both are missing.
fs::path resolve_optional_path(std::string_view path_value,
                               const std::optional<std::string>& fallback_key = std::nullopt);

// default_regex_config() deep-merged with regex.json (optional file).
Json load_regex_config();

fs::path get_main_config_path(bool required = false);
fs::path get_google_credentials_path(bool required = false);

// Conveniences kept for callers that name paths this way; a folder argument is
// accepted and ignored.
fs::path resolve_path_key(std::string_view key, bool must_exist = false);
fs::path icon_file_path(std::string_view name, const fs::path& base_dir, bool required = false);

}  // namespace runtime

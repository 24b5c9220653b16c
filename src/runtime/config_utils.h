#pragma once

// The configuration files: the main configuration Technik/config.json, the
// launcher configuration, cesty.json and regex.json, loaded by name or path
// and merged over defaults. Two reporting styles: load_json_config fails a
// required load and warns "… Používám fallback." for an optional one;
// load_json_config_or_empty never fails and prints terse "[ERR] …" lines.
// Reading never changes a file.

#include "runtime/json_file.h"

#include <optional>
#include <string>

namespace runtime {

// Built-in defaults of the main configuration. Never changed: every load
// works on a copy. A function, not exported data: a Windows DLL's data needs
// an import declaration in every user, a function does not.
const Json& default_main_config();

// config.json, launcher_config.json, cesty.json and regex.json (the last path
// component, any letter case, any folder in front) name their files wherever
// the path registry puts them; an absolute path is used as it is; anything
// else goes through the relative-path rule.
fs::path resolve_config_path(const fs::path& path_or_name);

// The defaults (an empty object when absent) deep-merged with the file's
// object. Required: a missing file throws FileNotFoundError, a broken or
// non-object file UserError. Optional: a missing file gives the defaults
// silently, a broken or non-object one the defaults after a warning on the
// standard output stream.
Json load_json_config(const fs::path& path_or_name, const std::optional<Json>& defaults = std::nullopt,
                      bool required = false);

// The same merge; never fails, reports with the terse "[ERR] …" lines.
Json load_json_config_or_empty(const fs::path& path_or_name, const std::optional<Json>& defaults = std::nullopt);

Json load_main_config(const std::optional<Json>& defaults = std::nullopt, bool required = false);
Json load_main_config_or_empty(const std::optional<Json>& defaults = std::nullopt);

// The automation switches as the launcher interprets them: a missing or
// non-object block counts as empty, each switch is its value's truth (true
// when missing), the archive age an integer ≥ 0 (90 when missing or not a
// number or a text of digits).
struct AutomationSettings {
  bool save_to_contacts = true;
  bool save_to_calendar = true;
  bool send_sms = true;
  int contacts_archive_days = 90;

  Json to_json() const;
  bool operator==(const AutomationSettings&) const = default;
};
AutomationSettings normalize_automation(const Json& config);

// Writes the whole main configuration (two-space indent, UTF-8, non-ASCII
// unescaped, final newline) through a side file renamed over the target, with
// the secret members protected; creates the folder. Returns the path. Errors
// reach the caller.
fs::path write_main_config(const Json& config);

}  // namespace runtime

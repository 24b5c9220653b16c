#include "runtime/config_utils.h"

#include "runtime/errors.h"
#include "runtime/json_members.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/secrets.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace runtime {

const Json& default_main_config() {
  static const Json defaults = Json::parse(R"json({
  "vpn_ping_ip": "192.168.88.254",
  "vpn_max_attempts": 5,
  "folders_root_path": "",
  "automation": {
    "save_to_contacts": true,
    "save_to_calendar": true,
    "send_sms": true,
    "contacts_archive_days": 90
  },
  "snap_offset": {
    "left_fix": 10,
    "right_fix": 16,
    "gap_fix": 9,
    "top_fix": 0,
    "bottom_fix": -6
  },
  "ignore_folders_contains": ["NEDOKONCENA", "NEDOKONČENÁ", "ODLOZENO", "ODLOŽENO", "ZRUŠENO", "TEST", "STORNO"],
  "ui": {
    "theme_mode": "dark",
    "accent": "#6750A4",
    "density": "comfortable",
    "font_family": "Segoe UI",
    "mono_font": "Consolas"
  }
})json");
  return defaults;
}

namespace {

enum class ReadState { ok, missing, unreadable, not_object };

struct ConfigRead {
  ReadState state = ReadState::missing;
  Json value;
  std::string reason;  // for unreadable
};

ConfigRead read_config_object(const fs::path& path) {
  ConfigRead read;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    read.state = ReadState::missing;
    return read;
  }
  try {
    read.value = read_json_file(path);
  } catch (const JsonParseError& e) {
    read.state = ReadState::unreadable;
    read.reason = e.what();
    return read;
  }
  read.state = read.value.is_object() ? ReadState::ok : ReadState::not_object;
  return read;
}

Json defaults_copy(const std::optional<Json>& defaults) {
  return defaults ? *defaults : Json::object();
}

// An integer from a number (truncated) or a text of digits with an optional
// sign and blanks around; absent for anything else.
std::optional<double> integer_of(const Json& value) {
  // 12.9 gives 12 and -12.9 gives -12. A boolean is neither a number nor a string here, so it
  // comes out absent.
  if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float()) {
    return std::trunc(value.get<double>());
  }
  if (!value.is_string()) {
    return std::nullopt;
  }
  const std::string text = trim(value.get_ref<const std::string&>());
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  // Covers an empty or blank text as well as a lone sign, so text[0] in the return below exists.
  if (i == text.size()) {
    return std::nullopt;
  }
  // Summed in a double because a long run of digits would overflow an integer; the caller limits
  // the large value. "-12" builds 1, then 12, and takes its sign last.
  double result = 0;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') {
      return std::nullopt;
    }
    result = result * 10 + (text[k] - '0');
  }
  return text[0] == '-' ? -result : result;
}

}  // namespace

fs::path resolve_config_path(const fs::path& path_or_name) {
  if (path_or_name.is_absolute()) {
    return path_or_name;
  }
  const std::string text = path_to_utf8(path_or_name);
  std::string last;
  // Backslashes separate folders on every platform and empty pieces are skipped, so
  // "Technik\Config.JSON" and "Technik/config.json/" both end up as config.json.
  for (const auto& piece : split(replace_all(text, "\\", "/"), '/')) {
    if (!piece.empty()) {
      last = piece;
    }
  }
  const std::string name = to_lower(last);
  if (name == "config.json") {
    return get_main_config_path();
  }
  if (name == "launcher_config.json") {
    return resolve_configured_path("launcher_config", false);
  }
  if (name == "cesty.json") {
    return get_paths_config_path();
  }
  if (name == "regex.json") {
    return resolve_configured_path("regex_config", false);
  }
  return resolve_relative_path(text);
}

Json load_json_config(const fs::path& path_or_name, const std::optional<Json>& defaults, bool required) {
  const fs::path path = resolve_config_path(path_or_name);
  const std::string shown = path_to_utf8(path);
  Json result = defaults_copy(defaults);
  const ConfigRead read = read_config_object(path);
  switch (read.state) {
    case ReadState::missing:
      if (required) {
        throw FileNotFoundError("Chybí JSON konfigurace: " + shown);
      }
      return result;
    case ReadState::unreadable:
      if (required) {
        throw UserError("Nejde načíst JSON konfiguraci " + shown + ": " + read.reason);
      }
      print_line(
          one_line("⚠️ Nejde načíst JSON konfiguraci " + shown + ": " + read.reason + ". Používám fallback."));
      return result;
    case ReadState::not_object:
      if (required) {
        throw UserError("JSON konfigurace musí být objekt: " + shown);
      }
      print_line(one_line("⚠️ JSON konfigurace musí být objekt: " + shown + ". Používám fallback."));
      return result;
    case ReadState::ok:
      break;
  }
  return deep_merge(result, read.value);
}

Json load_json_config_or_empty(const fs::path& path_or_name, const std::optional<Json>& defaults) {
  const fs::path path = resolve_config_path(path_or_name);
  const std::string name = path_to_utf8(path.filename());
  Json result = defaults_copy(defaults);
  const ConfigRead read = read_config_object(path);
  switch (read.state) {
    case ReadState::missing:
      print_line(one_line("[ERR] " + name + " not found: " + path_to_utf8(path)));
      return result;
    case ReadState::unreadable:
      print_line(one_line("[ERR] Failed to load " + name + ": " + read.reason));
      return result;
    case ReadState::not_object:
      print_line("[ERR] " + name + " has invalid format (expected JSON object).");
      return result;
    case ReadState::ok:
      break;
  }
  return deep_merge(result, read.value);
}

Json load_main_config(const std::optional<Json>& defaults, bool required) {
  return load_json_config("config.json", defaults, required);
}

Json load_main_config_or_empty(const std::optional<Json>& defaults) {
  return load_json_config_or_empty("config.json", defaults);
}

// The keys must stay the ones normalize_automation looks up.
Json AutomationSettings::to_json() const {
  Json block = Json::object();
  block["save_to_contacts"] = save_to_contacts;
  block["save_to_calendar"] = save_to_calendar;
  block["send_sms"] = send_sms;
  block["contacts_archive_days"] = contacts_archive_days;
  return block;
}

AutomationSettings normalize_automation(const Json& config) {
  AutomationSettings settings;
  if (!config.is_object()) {
    return settings;
  }
  const auto block = config.find("automation");
  if (block == config.end() || !block->is_object()) {
    return settings;
  }
  // Only an absent key keeps the default; a key that is present with null still goes through
  // json_truth.
  const auto flag = [&block](const char* key, bool& target) {
    const auto found = block->find(key);
    if (found != block->end()) {
      target = json_truth(*found);
    }
  };
  flag("save_to_contacts", settings.save_to_contacts);
  flag("save_to_calendar", settings.save_to_calendar);
  flag("send_sms", settings.send_sms);
  const auto days = block->find("contacts_archive_days");
  if (days != block->end()) {
    if (const auto number = integer_of(*days)) {
      // Limited while still a double, because converting a value outside the range of int is
      // undefined. -5 becomes 0, and 1e12 becomes 2147483647.
      const double limited = std::clamp(*number, 0.0, static_cast<double>(std::numeric_limits<int>::max()));
      settings.contacts_archive_days = static_cast<int>(limited);
    }
  }
  return settings;
}

fs::path write_main_config(const Json& config) {
  const fs::path path = resolve_path(expand_user(get_main_config_path()));
  fs::create_directories(path.parent_path());
  // The protected form exists only in the value handed to the writer; the caller's config stays
  // unchanged.
  write_json_file(path, protect_config_secrets(config));
  return path;
}

}  // namespace runtime

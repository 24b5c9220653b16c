#include "launcher/launcher_config.h"

#include "platform/platform.h"
#include "runtime/config_utils.h"
#include "runtime/json_file.h"
#include "runtime/path_registry.h"
#include "runtime/text.h"

#include <cstdlib>

namespace launcher {

using runtime::to_lower;
using runtime::trim;

const char* const SMS_SOCKET_ITEM_DESCRIPTION =
    "Šablona SMS pro případy, kdy je potvrzen kód optické zásuvky. Podporuje placeholdery {datum}, {adresa}, "
    "{cas}, {socket}, {technik}. Soubor je editovatelný přímo v launcheru i přes Notepad++.";

namespace {

// Returns a reference into the object or to one shared static null, so calls can be chained
// without checks between them. The object must outlive the reference; passing a temporary would
// leave it dangling when the member is found.
const Json& member_or_null(const Json& object, const char* name) {
  static const Json null_value;
  if (!object.is_object()) {
    return null_value;
  }
  const auto found = object.find(name);
  return found == object.end() ? null_value : *found;
}

std::string text_or_default(const Json& object, const char* name, std::string_view fallback) {
  const Json& value = member_or_null(object, name);
  // Null and empty text both take the fallback, but text made of spaces is kept, because nothing
  // is trimmed here.
  if (value.is_null()) {
    return std::string(fallback);
  }
  const std::string text = runtime::json_text_form(value);
  return text.empty() ? std::string(fallback) : text;
}

std::string last_path_component(std::string_view path) {
  // Both separators count, whatever the platform: "data\sms/sms.txt" gives "sms.txt". A path that
  // ends in a separator gives empty text.
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

Json load_start_config() {
  const fs::path path = runtime::resolve_configured_path("launcher_config", true);
  return runtime::load_json_config(path, runtime::default_main_config(), false);
}

Json start_config_from(const Json& launcher_config) {
  return runtime::deep_merge(runtime::default_main_config(), launcher_config);
}

std::string app_title(const Json& config) {
  return text_or_default(member_or_null(config, "app"), "title", DEFAULT_WINDOW_TITLE);
}

ThemeSettings theme_settings(const Json& config) {
  const Json& ui = member_or_null(config, "ui");
  // The fields are filled by position and are all strings, so a changed order in the struct would
  // still compile and mix the settings up.
  return ThemeSettings{
      text_or_default(ui, "theme_mode", "dark"),     text_or_default(ui, "accent", "#6750A4"),
      text_or_default(ui, "density", "comfortable"), text_or_default(ui, "font_family", "Segoe UI"),
      text_or_default(ui, "mono_font", "Consolas"),
  };
}

bool log_visible(const Json& config) {
  const Json& value = member_or_null(member_or_null(config, "ui"), "log_visible");
  // Only a real boolean false hides the log; the text "false", the number 0 or null leave it
  // visible.
  return !(value.is_boolean() && !value.get<bool>());
}

bool is_debug_mode(const Json& config) {
  const Json& debug = member_or_null(member_or_null(config, "app"), "debug");
  if (debug.is_boolean() && debug.get<bool>()) {
    return true;
  }
  // The variable is consulted whenever the configuration does not say true, so app.debug set to
  // false does not switch it off.
  const auto env = platform::get_env("TARVO_LAUNCHER_DEBUG");
  if (!env) {
    return false;
  }
  const std::string value = to_lower(trim(*env));
  return value == "1" || value == "on" || value == "yes" || value == "true";
}

std::vector<DebugLine> debug_check_lines(const Json& config) {
  const Json& value = member_or_null(config, "server_path");
  const std::string server_path = value.is_null() ? std::string() : trim(runtime::json_text_form(value));
  if (server_path.empty()) {
    return {{DebugLineLevel::warn, "[DEBUG] server_path v configu není nastaven."}};
  }
  std::vector<DebugLine> lines{{DebugLineLevel::step, "[DEBUG] server_path: " + server_path}};
  // Letters that UTF-8 text shows when it was decoded as a single-byte code page.
  for (const char* mark : {"Ä", "Ë", "Ã", "Å", "Ă", "Â"}) {
    // One mark is enough for the warning, hence the break. The letter č, for example, is the bytes
    // C4 8D in UTF-8, and C4 read as a single Latin-1 character shows as Ä.
    if (server_path.find(mark) != std::string::npos) {
      lines.push_back({DebugLineLevel::error,
                       "❌ Encoding warning: server_path obsahuje znaky typické pro mojibake. Zkontrolujte UTF-8 "
                       "encoding config souboru."});
      break;
    }
  }
  return lines;
}

Json config_groups(const Json& config) {
  const Json& groups = member_or_null(config, "groups");
  return groups.is_array() ? groups : Json::array();
}

std::vector<std::string> notepadpp_candidates(const Json& config) {
  std::vector<std::string> result;
  const Json& list = member_or_null(member_or_null(config, "app"), "notepadpp_candidates");
  if (list.is_array()) {
    for (const Json& entry : list) {
      if (!entry.is_null()) {
        result.push_back(runtime::json_text_form(entry));
      }
    }
  }
  return result;
}

// Tests go from name to last path component to key, all ignoring case. With "sms.txt" wanted, an
// item whose path is "D:\Data\SMS.TXT" matches by its last component.
bool item_matches_file(const Json& item, std::string_view file_name, std::string_view key) {
  if (!item.is_object()) {
    return false;
  }
  const std::string wanted = to_lower(file_name);
  const Json& name = member_or_null(item, "name");
  if (!name.is_null() && to_lower(trim(runtime::json_text_form(name))) == wanted) {
    return true;
  }
  const Json& path_value = member_or_null(item, "path");
  if (path_value.is_null()) {
    return false;
  }
  const std::string path = runtime::json_text_form(path_value);
  if (to_lower(last_path_component(path)) == wanted) {
    return true;
  }
  // Without the check for an empty key, an item with a blank path would match every call that
  // gives no key.
  return !key.empty() && to_lower(trim(path)) == to_lower(key);
}

// Repairs the shape first, so that the indexing below cannot throw: a configuration that is not an
// object becomes an empty one, and groups or items that are not arrays are replaced. A second call
// finds the item and adds nothing.
void ensure_sms_socket_config_item(Json& config) {
  if (!config.is_object()) {
    config = Json::object();
  }
  if (!config.contains("groups") || !config["groups"].is_array()) {
    config["groups"] = Json::array();
  }
  Json& groups = config["groups"];
  Json* group = nullptr;
  for (Json& candidate : groups) {
    const Json& name = member_or_null(candidate, "name");
    if (!name.is_null() && to_lower(trim(runtime::json_text_form(name))) == "config") {
      group = &candidate;
      break;
    }
  }
  if (group == nullptr) {
    groups.push_back(Json{{"name", "Config"}, {"items", Json::array()}});
    // Taken after push_back, since growing the array can move its elements and leave earlier
    // pointers invalid.
    group = &groups.back();
  }
  if (!group->contains("items") || !(*group)["items"].is_array()) {
    (*group)["items"] = Json::array();
  }
  Json& items = (*group)["items"];
  for (const Json& item : items) {
    if (item_matches_file(item, "sms_socket.txt", "sms_socket_template")) {
      return;
    }
  }
  Json socket_item{{"type", "file"},
                   {"name", "sms_socket.txt"},
                   {"path", "sms_socket_template"},
                   {"description", SMS_SOCKET_ITEM_DESCRIPTION}};
  // Keeps the two templates together: with sms.txt at index 0, the new item goes in at index 1 and
  // later items move down. The return matters, as socket_item has been moved from and must not be
  // appended below.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (item_matches_file(items[i], "sms.txt")) {
      items.insert(items.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(socket_item));
      return;
    }
  }
  items.push_back(std::move(socket_item));
}

}  // namespace launcher

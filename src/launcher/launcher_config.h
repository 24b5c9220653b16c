#pragma once

// The launcher configuration as the window reads it: loaded over the main
// configuration defaults, its app and ui settings, debug mode, and the
// in-memory guarantee that the socket SMS template is listed.

#include "runtime/json_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace launcher {

using runtime::Json;
namespace fs = std::filesystem;

inline constexpr std::string_view DEFAULT_WINDOW_TITLE = "Tarvo – Launcher";
inline constexpr std::string_view WINDOW_SUBTITLE = "Spouštění skriptů, správa souborů a živý log výstupu.";

// launcher_config.json (key launcher_config, required) over default_main_config().
Json load_start_config();
// The same, from the launcher configuration already read (by the self-check).
Json start_config_from(const Json& launcher_config);

std::string app_title(const Json& config);

struct ThemeSettings {
  std::string theme_mode;
  std::string accent;
  std::string density;
  std::string font_family;
  std::string mono_font;
};
// The ui object (empty when not an object); a missing or empty value takes
// the default.
ThemeSettings theme_settings(const Json& config);

// ui.log_visible, true unless it is false.
bool log_visible(const Json& config);

// app.debug true, or TARVO_LAUNCHER_DEBUG one of 1/on/yes/true.
bool is_debug_mode(const Json& config);

enum class DebugLineLevel { step, warn, error };
struct DebugLine {
  DebugLineLevel level;
  std::string text;
  bool operator==(const DebugLine&) const = default;
};
// What the debug check logs about server_path.
std::vector<DebugLine> debug_check_lines(const Json& config);

// The groups array, or an empty one.
Json config_groups(const Json& config);

// app.notepadpp_candidates as texts, empty when missing.
std::vector<std::string> notepadpp_candidates(const Json& config);

// Makes sure a Config group lists sms_socket.txt; changes only the object.
void ensure_sms_socket_config_item(Json& config);

// Whether the item names the file, by name, last path component or, when a
// key is given, its whole path.
bool item_matches_file(const Json& item, std::string_view file_name, std::string_view key = {});

extern const char* const SMS_SOCKET_ITEM_DESCRIPTION;

}  // namespace launcher

#pragma once

// Design tokens: four choices (colour mode, accent colour, density, fonts)
// turned into one immutable record that the palette, the style sheet and the
// widgets read. Plain value computation, usable without the GUI toolkit.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui_material3 {

inline constexpr std::string_view DEFAULT_MODE = "dark";
inline constexpr std::string_view DEFAULT_ACCENT = "#4F8CFF";
inline constexpr std::string_view DEFAULT_DENSITY = "comfortable";
inline constexpr std::string_view DEFAULT_FONT_FAMILY = "Segoe UI";
inline constexpr std::string_view DEFAULT_MONO_FONT = "Consolas";

// Colours are "#RRGGBB" in upper case, elevations "#RRGGBBAA"; sizes are
// points (type_*) or pixels. Immutable: every field is fixed at construction.
struct Material3Tokens {
  const std::string mode;
  const std::string density;
  const std::string accent_hex;
  const std::string font_family;
  const std::string mono_font;

  const int type_title;
  const int type_subtitle;
  const int type_body;
  const int type_label;

  const int space_xs;
  const int space_sm;
  const int space_md;
  const int space_lg;
  const int space_xl;

  const int radius_sm;
  const int radius_md;
  const int radius_lg;
  const int radius_xl;

  const std::string elevation_0;
  const std::string elevation_1;
  const std::string elevation_2;
  const std::string elevation_3;

  const std::string background;
  const std::string on_background;
  const std::string surface;
  const std::string surface_dim;
  const std::string surface_bright;
  const std::string surface_container_low;
  const std::string surface_container;
  const std::string surface_container_high;
  const std::string surface_variant;
  const std::string on_surface;
  const std::string on_surface_variant;

  const std::string primary;
  const std::string on_primary;
  const std::string primary_container;
  const std::string on_primary_container;
  const std::string secondary;
  const std::string on_secondary;
  const std::string secondary_container;
  const std::string on_secondary_container;

  const std::string outline;
  const std::string outline_variant;
  const std::string focus_ring;

  const std::string error;
  const std::string on_error;
  const std::string error_container;
  const std::string on_error_container;
  const std::string warning;
  const std::string on_warning;
  const std::string success;
  const std::string on_success;

  const std::string control_hover;
  const std::string control_pressed;
  const std::string control_disabled;
  const std::string input_background;
  const std::string input_border;
  const std::string divider;

  // The log console's line colours, one per level, and its muted fields.
  const std::string log_ok;
  const std::string log_warn;
  const std::string log_err;
  const std::string log_step;
  const std::string log_debug;
  const std::string log_sys;
  const std::string log_timestamp;
  const std::string log_context;

  bool operator==(const Material3Tokens&) const = default;
};

// Never fails: every argument is normalised, bad values take their defaults.
Material3Tokens build_tokens(std::string_view mode = DEFAULT_MODE, std::string_view accent_hex = DEFAULT_ACCENT,
                             std::string_view density = DEFAULT_DENSITY,
                             std::string_view font_family = DEFAULT_FONT_FAMILY,
                             std::string_view mono_font = DEFAULT_MONO_FONT);

// Theme settings by key (mode, accent_hex or accent, density, font_family,
// mono_font), values already in text form. Absent or empty values take the
// defaults of build_tokens.
using ThemeConfig = std::map<std::string, std::string, std::less<>>;
Material3Tokens resolve_theme_tokens(const std::optional<ThemeConfig>& theme_config = std::nullopt);

// Every field in declaration order with its name and value as text (sizes in
// decimal), for code that looks tokens up by name.
std::vector<std::pair<std::string_view, std::string>> token_fields(const Material3Tokens& tokens);
std::optional<std::string> token_value(const Material3Tokens& tokens, std::string_view name);

}  // namespace ui_material3

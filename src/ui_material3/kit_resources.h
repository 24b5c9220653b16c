#pragma once

// The kit's resource files parsed into plain records. Each record is read
// once, on first use, from the embedded copy of its file; a malformed file is
// a build defect and throws std::logic_error naming the file.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ui_material3 {

struct ColourMix {
  std::string colour;
  double ratio = 0.0;
};

using RoleTable = std::map<std::string, std::string, std::less<>>;

struct TokenResources {
  std::map<std::string, double, std::less<>> density_scales;
  std::pair<double, double> radius_scale_limits;
  std::pair<double, double> type_scale_limits;
  std::map<std::string, int, std::less<>> base_sizes;
  double on_colour_threshold = 0.0;
  std::map<std::string, RoleTable, std::less<>> fixed_roles;  // by mode
  std::map<std::string, ColourMix, std::less<>> light_accent_mixes;
  std::pair<std::string, std::string> light_on_colour_pair;  // dark text, light text
  RoleTable dark_accent_roles;
  std::pair<std::string, std::string> dark_on_colour_pair;
};

struct StyleRule {
  std::string selector;
  std::vector<std::string> declarations;  // with {token} and {token+N} placeholders
};

struct ThemeResources {
  std::vector<std::pair<std::string, std::string>> palette;           // palette role, token
  std::vector<std::pair<std::string, std::string>> palette_disabled;  // palette role, token
  std::vector<StyleRule> stylesheet;
};

struct ApplyResources {
  std::string style;
  std::string mono_font_property;
};

struct WidgetResources {
  std::vector<std::string> button_variants;
  int button_min_height = 0;
  int card_shadow_blur_radius = 0;
  std::pair<int, int> card_shadow_offset;
  int card_shadow_alpha = 0;
  int header_spacing = 0;
  std::string overlay_title;
  std::string overlay_status;
  std::string overlay_stop;
  int overlay_margin = 0;
  int overlay_card_margin = 0;
  int overlay_card_spacing = 0;
  std::string status_bar_status;
  int status_bar_spacing = 0;
  int status_bar_progress_width = 0;
  int status_bar_right_spacing = 0;
  int log_min_lines = 0;
};

struct BaseWindowResources {
  std::string title_fallback;
  std::string log_toggle;
  int root_margin = 0;
  int root_spacing = 0;
  int content_margin = 0;
  int content_spacing = 0;
  int default_width = 0;
  int default_height = 0;
  int default_min_width = 0;
  int default_min_height = 0;
};

const TokenResources& token_resources();
const ThemeResources& theme_resources();
const ApplyResources& apply_resources();
const WidgetResources& widget_resources();
const BaseWindowResources& base_window_resources();

}  // namespace ui_material3

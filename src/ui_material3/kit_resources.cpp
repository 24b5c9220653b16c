#include "ui_material3/kit_resources.h"

#include "ui_material3/kit_files.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

namespace ui_material3 {

namespace {

using Json = nlohmann::ordered_json;

// The module "tokens" becomes "tokens.json". Only JSON errors are rewritten here; the
// std::logic_error of kit_file_text for an unknown name passes through unchanged.
Json parse_kit_file(std::string_view module) {
  const std::string file = std::string(module) + std::string(KIT_FILE_EXTENSION);
  try {
    return Json::parse(kit_file_text(file));
  } catch (const Json::exception& e) {
    throw std::logic_error("ui_material3: " + file + " is not valid JSON: " + e.what());
  }
}

// Runs the reader over the parsed file and names the file in any error, so a
// typo in a resource file points at itself.
template <typename Record, typename Reader>
Record read_kit_file(std::string_view module, Reader reader) {
  // The parsed document lives until the reader has returned, so readers may hold references into
  // it but must copy what they put in the record.
  const Json json = parse_kit_file(module);
  try {
    return reader(json);
  } catch (const Json::exception& e) {
    throw std::logic_error("ui_material3: " + std::string(module) + std::string(KIT_FILE_EXTENSION) +
                           " has an unexpected shape: " + e.what());
  }
}

// Pairs in a vector keep the order of the file, since ordered_json iterates in insertion order; a
// sorted map would lose it.
std::vector<std::pair<std::string, std::string>> text_pairs(const Json& object) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [key, value] : object.items()) pairs.emplace_back(key, value.get<std::string>());
  return pairs;
}

// Expects an array with the text first and the number second. A shorter array throws from at(),
// which read_kit_file reports as an unexpected shape.
ColourMix colour_mix(const Json& pair) {
  return {pair.at(0).get<std::string>(), pair.at(1).get<double>()};
}

// The array [0, 4] becomes the pair 0 and 4, in the order written; elements after the second are
// not read.
template <typename T>
std::pair<T, T> two(const Json& pair) {
  return {pair.at(0).get<T>(), pair.at(1).get<T>()};
}

TokenResources read_tokens(const Json& j) {
  TokenResources r;
  for (const auto& [name, scale] : j.at("density_scales").items()) r.density_scales.emplace(name, scale.get<double>());
  r.radius_scale_limits = two<double>(j.at("radius_scale_limits"));
  r.type_scale_limits = two<double>(j.at("type_scale_limits"));
  // get<int> also accepts a fractional number and cuts it, so a size written as 8.5 is read as 8
  // without an error.
  for (const auto& [name, size] : j.at("base_sizes").items()) r.base_sizes.emplace(name, size.get<int>());
  r.on_colour_threshold = j.at("on_colour_threshold").get<double>();
  // Two levels deep: the outer key is the mode, the inner keys are its roles. One mode's table is
  // completed before it is moved into the record.
  for (const auto& [mode, table] : j.at("fixed_roles").items()) {
    RoleTable roles;
    for (const auto& [role, colour] : table.items()) roles.emplace(role, colour.get<std::string>());
    r.fixed_roles.emplace(mode, std::move(roles));
  }
  for (const auto& [role, mix] : j.at("light_accent_mixes").items())
    r.light_accent_mixes.emplace(role, colour_mix(mix));
  r.light_on_colour_pair = two<std::string>(j.at("light_on_colour_pair"));
  for (const auto& [role, colour] : j.at("dark_accent_roles").items())
    r.dark_accent_roles.emplace(role, colour.get<std::string>());
  r.dark_on_colour_pair = two<std::string>(j.at("dark_on_colour_pair"));
  return r;
}

ThemeResources read_theme(const Json& j) {
  ThemeResources r;
  r.palette = text_pairs(j.at("palette"));
  r.palette_disabled = text_pairs(j.at("palette_disabled"));
  // The rules are an array, so their order survives. It matters in Qt style sheets, where the
  // later of two equally specific rules wins.
  for (const auto& rule : j.at("stylesheet")) {
    r.stylesheet.push_back(
        {rule.at("selector").get<std::string>(), rule.at("declarations").get<std::vector<std::string>>()});
  }
  return r;
}

// The values fill the record by position. Both are strings, so swapping them, or the fields in the
// struct, would still compile.
ApplyResources read_apply(const Json& j) {
  return {j.at("style").get<std::string>(), j.at("mono_font_property").get<std::string>()};
}

WidgetResources read_widgets(const Json& j) {
  WidgetResources r;
  const Json& button = j.at("button");
  r.button_variants = button.at("variants").get<std::vector<std::string>>();
  r.button_min_height = button.at("min_height").get<int>();
  const Json& card = j.at("card");
  r.card_shadow_blur_radius = card.at("shadow_blur_radius").get<int>();
  r.card_shadow_offset = two<int>(card.at("shadow_offset"));
  r.card_shadow_alpha = card.at("shadow_alpha").get<int>();
  r.header_spacing = j.at("header").at("spacing").get<int>();
  const Json& overlay = j.at("progress_overlay");
  r.overlay_title = overlay.at("title").get<std::string>();
  r.overlay_status = overlay.at("status").get<std::string>();
  r.overlay_stop = overlay.at("stop").get<std::string>();
  r.overlay_margin = overlay.at("margin").get<int>();
  r.overlay_card_margin = overlay.at("card_margin").get<int>();
  r.overlay_card_spacing = overlay.at("card_spacing").get<int>();
  const Json& status = j.at("status_bar");
  r.status_bar_status = status.at("status").get<std::string>();
  r.status_bar_spacing = status.at("spacing").get<int>();
  r.status_bar_progress_width = status.at("progress_width").get<int>();
  r.status_bar_right_spacing = status.at("right_spacing").get<int>();
  const Json& log = j.at("log_console");
  r.log_min_lines = log.at("min_lines").get<int>();
  return r;
}

BaseWindowResources read_base_window(const Json& j) {
  BaseWindowResources r;
  r.title_fallback = j.at("title_fallback").get<std::string>();
  r.log_toggle = j.at("log_toggle").get<std::string>();
  r.root_margin = j.at("root_margin").get<int>();
  r.root_spacing = j.at("root_spacing").get<int>();
  r.content_margin = j.at("content_margin").get<int>();
  r.content_spacing = j.at("content_spacing").get<int>();
  // These four are the fallbacks apply_window_config uses for sizes the launcher configuration
  // leaves out or gives in an unusable form.
  const Json& size = j.at("window_defaults");
  r.default_width = size.at("width").get<int>();
  r.default_height = size.at("height").get<int>();
  r.default_min_width = size.at("min_width").get<int>();
  r.default_min_height = size.at("min_height").get<int>();
  return r;
}

}  // namespace

// The static is filled at the first call, and C++ makes other threads wait for that to finish. If
// reading throws, it stays unset and the next call tries again.
const TokenResources& token_resources() {
  static const TokenResources resources = read_kit_file<TokenResources>("tokens", read_tokens);
  return resources;
}

const ThemeResources& theme_resources() {
  static const ThemeResources resources = read_kit_file<ThemeResources>("theme", read_theme);
  return resources;
}

// apply_material3 and mono_font_family both take the property name from this record, which keeps
// the writer and the reader on the same name.
const ApplyResources& apply_resources() {
  static const ApplyResources resources = read_kit_file<ApplyResources>("apply", read_apply);
  return resources;
}

const WidgetResources& widget_resources() {
  static const WidgetResources resources = read_kit_file<WidgetResources>("widgets", read_widgets);
  return resources;
}

// The module name is plain text, so a misspelt one compiles and fails only at the first call, when
// no embedded file matches.
const BaseWindowResources& base_window_resources() {
  static const BaseWindowResources resources = read_kit_file<BaseWindowResources>("base_window", read_base_window);
  return resources;
}

}  // namespace ui_material3

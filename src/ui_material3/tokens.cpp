#include "ui_material3/tokens.h"

#include "ui_material3/kit_resources.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <variant>

namespace ui_material3 {

namespace {

struct Rgb {
  int r, g, b;
};

bool is_space(char c) {
  // The cast matters: passing a negative char to std::isspace is undefined behaviour, and bytes of
  // non-ASCII text can be negative.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Round half to even (the default floating-point rounding mode).
int round_even(double value) {
  return static_cast<int>(std::nearbyint(value));
}

// Gives "#RRGGBB" in upper case, or DEFAULT_ACCENT for text that is empty, of the wrong length or
// not hexadecimal. The "#" is optional and three digits are doubled, so " 1af " becomes "#11AAFF".
std::string normalize_hex(std::string_view text) {
  std::string hex(trim(text));
  if (hex.empty()) return std::string(DEFAULT_ACCENT);
  if (hex.front() != '#') hex.insert(hex.begin(), '#');
  // The list of characters is complete before the assignment starts, so reading hex while
  // replacing it is fine.
  if (hex.size() == 4) hex = {'#', hex[1], hex[1], hex[2], hex[2], hex[3], hex[3]};
  if (hex.size() != 7) return std::string(DEFAULT_ACCENT);
  for (std::size_t i = 1; i < hex.size(); ++i) {
    if (std::isxdigit(static_cast<unsigned char>(hex[i])) == 0) return std::string(DEFAULT_ACCENT);
    hex[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
  }
  return hex;
}

Rgb hex_to_rgb(std::string_view text) {
  // Normalizing first means the pairs below are read from a full six-digit colour; unreadable text
  // yields the default accent's channels, not an error. This relies on DEFAULT_ACCENT being in
  // "#RRGGBB" form itself.
  const std::string hex = normalize_hex(text);
  auto pair = [&](std::size_t at) { return std::stoi(hex.substr(at, 2), nullptr, 16); };
  return {pair(1), pair(3), pair(5)};
}

std::string rgb_to_hex(Rgb rgb) {
  auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  // Seven characters and the terminating zero. The clamp keeps each channel to two digits, without
  // which the text would be cut off.
  std::array<char, 8> out{};
  std::snprintf(out.data(), out.size(), "#%02X%02X%02X", clamp(rgb.r), clamp(rgb.g), clamp(rgb.b));
  return out.data();
}

std::string blend(std::string_view a, std::string_view b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  const Rgb x = hex_to_rgb(a);
  const Rgb y = hex_to_rgb(b);
  // t is the share of b: 0 gives a, 1 gives b. Halves go to the even neighbour, so 0 and 5 at 0.5
  // make 2.5 and give 2, while 10 and 21 make 15.5 and give 16.
  auto mix = [t](int p, int q) { return round_even(p * (1.0 - t) + q * t); };
  return rgb_to_hex({mix(x.r, y.r), mix(x.g, y.g), mix(x.b, y.b)});
}

double luminance(std::string_view hex) {
  const Rgb c = hex_to_rgb(hex);
  // A weighted sum of the stored channel values, without undoing their gamma; it runs from 0 for
  // black to 1 for white. The threshold in on_colour is measured on this scale.
  return 0.2126 * c.r / 255.0 + 0.7152 * c.g / 255.0 + 0.0722 * c.b / 255.0;
}

std::string on_colour(std::string_view background, const std::pair<std::string, std::string>& dark_light) {
  // The pair holds the dark text colour first. A background exactly at the threshold takes the
  // light one, as the comparison is strict.
  return luminance(background) > token_resources().on_colour_threshold ? dark_light.first : dark_light.second;
}

// A name missing from the kit's tables is a defect of the shipped files.
template <typename Map>
const typename Map::mapped_type& checked(const Map& table, std::string_view name) {
  auto it = table.find(name);
  if (it == table.end()) throw std::logic_error("ui_material3: tokens.json lacks " + std::string(name));
  return it->second;
}

int scale_size(int value, double scale) {
  // The floor of 1 keeps a small scale from making a size vanish: 1 at 0.25 rounds to 0 and is
  // raised to 1. Halves go to even here too, so 5 at 0.5 gives 2.
  return std::max(1, round_even(value * scale));
}

std::string normalize_mode(std::string_view mode) {
  // Only "light", in any case and with blanks around it, selects light mode; all other text gives
  // DEFAULT_MODE.
  return lower(trim(mode)) == "light" ? "light" : std::string(DEFAULT_MODE);
}

std::string normalize_density(std::string_view density) {
  std::string name = lower(trim(density));
  // The valid names are the keys of the scale table, so a density added there is accepted here
  // without a code change.
  return token_resources().density_scales.contains(name) ? name : std::string(DEFAULT_DENSITY);
}

// The eight roles that follow the accent in light mode and are fixed in dark.
RoleTable accent_roles(const std::string& mode, const std::string& accent) {
  const TokenResources& res = token_resources();
  RoleTable roles;
  if (mode == "light") {
    roles["primary"] = accent;
    // Each mix starts from the accent itself, not from another role, so the order of the table has
    // no influence. It has to supply "secondary", which is looked up below.
    for (const auto& [role, mix] : res.light_accent_mixes) roles[role] = blend(accent, mix.colour, mix.ratio);
    // The text colours are chosen last because they depend on the finished primary and secondary.
    // They also replace entries of the same name that the tables may have set.
    roles["on_primary"] = on_colour(checked(roles, "primary"), res.light_on_colour_pair);
    roles["on_secondary"] = on_colour(checked(roles, "secondary"), res.light_on_colour_pair);
  } else {
    // A copy of the table, so the two text colours can be set without touching the shared
    // resources. The accent is not used in this branch.
    roles = res.dark_accent_roles;
    roles["on_primary"] = on_colour(checked(roles, "primary"), res.dark_on_colour_pair);
    roles["on_secondary"] = on_colour(checked(roles, "secondary"), res.dark_on_colour_pair);
  }
  return roles;
}

using TextField = const std::string Material3Tokens::*;
using SizeField = const int Material3Tokens::*;
struct FieldInfo {
  std::string_view name;
  std::variant<TextField, SizeField> member;
};

#define M3_FIELD(field)             \
  FieldInfo {                       \
#field, &Material3Tokens::field \
  }
const std::array kFields = {
    M3_FIELD(mode),
    M3_FIELD(density),
    M3_FIELD(accent_hex),
    M3_FIELD(font_family),
    M3_FIELD(mono_font),
    M3_FIELD(type_title),
    M3_FIELD(type_subtitle),
    M3_FIELD(type_body),
    M3_FIELD(type_label),
    M3_FIELD(space_xs),
    M3_FIELD(space_sm),
    M3_FIELD(space_md),
    M3_FIELD(space_lg),
    M3_FIELD(space_xl),
    M3_FIELD(radius_sm),
    M3_FIELD(radius_md),
    M3_FIELD(radius_lg),
    M3_FIELD(radius_xl),
    M3_FIELD(elevation_0),
    M3_FIELD(elevation_1),
    M3_FIELD(elevation_2),
    M3_FIELD(elevation_3),
    M3_FIELD(background),
    M3_FIELD(on_background),
    M3_FIELD(surface),
    M3_FIELD(surface_dim),
    M3_FIELD(surface_bright),
    M3_FIELD(surface_container_low),
    M3_FIELD(surface_container),
    M3_FIELD(surface_container_high),
    M3_FIELD(surface_variant),
    M3_FIELD(on_surface),
    M3_FIELD(on_surface_variant),
    M3_FIELD(primary),
    M3_FIELD(on_primary),
    M3_FIELD(primary_container),
    M3_FIELD(on_primary_container),
    M3_FIELD(secondary),
    M3_FIELD(on_secondary),
    M3_FIELD(secondary_container),
    M3_FIELD(on_secondary_container),
    M3_FIELD(outline),
    M3_FIELD(outline_variant),
    M3_FIELD(focus_ring),
    M3_FIELD(error),
    M3_FIELD(on_error),
    M3_FIELD(error_container),
    M3_FIELD(on_error_container),
    M3_FIELD(warning),
    M3_FIELD(on_warning),
    M3_FIELD(success),
    M3_FIELD(on_success),
    M3_FIELD(control_hover),
    M3_FIELD(control_pressed),
    M3_FIELD(control_disabled),
    M3_FIELD(input_background),
    M3_FIELD(input_border),
    M3_FIELD(divider),
    M3_FIELD(log_ok),
    M3_FIELD(log_warn),
    M3_FIELD(log_err),
    M3_FIELD(log_step),
    M3_FIELD(log_debug),
    M3_FIELD(log_sys),
    M3_FIELD(log_timestamp),
    M3_FIELD(log_context),
};
#undef M3_FIELD

std::string field_text(const Material3Tokens& tokens, const FieldInfo& field) {
  // text points to a member pointer, so one star fetches that pointer and ".*" applies it to
  // tokens.
  if (const auto* text = std::get_if<TextField>(&field.member)) return tokens.**text;
  return std::to_string(tokens.*std::get<SizeField>(field.member));
}

}  // namespace

Material3Tokens build_tokens(std::string_view mode_text, std::string_view accent_text, std::string_view density_text,
                             std::string_view font_family, std::string_view mono_font) {
  const TokenResources& res = token_resources();
  const std::string mode = normalize_mode(mode_text);
  const std::string density = normalize_density(density_text);
  const std::string accent = normalize_hex(accent_text);
  const double scale = checked(res.density_scales, density);
  const double radius_scale = std::clamp(scale, res.radius_scale_limits.first, res.radius_scale_limits.second);
  const double type_scale = std::clamp(scale, res.type_scale_limits.first, res.type_scale_limits.second);

  const RoleTable& fixed = res.fixed_roles.at(mode);
  const RoleTable derived = accent_roles(mode, accent);
  auto role = [&](std::string_view name) { return checked(fixed, name); };
  auto accent_role = [&](std::string_view name) { return checked(derived, name); };
  auto size = [&](std::string_view name, double by) { return scale_size(checked(res.base_sizes, name), by); };

  return Material3Tokens{
      .mode = mode,
      .density = density,
      .accent_hex = accent,
      .font_family = font_family.empty() ? std::string(DEFAULT_FONT_FAMILY) : std::string(font_family),
      .mono_font = mono_font.empty() ? std::string(DEFAULT_MONO_FONT) : std::string(mono_font),
      .type_title = size("type_title", type_scale),
      .type_subtitle = size("type_subtitle", type_scale),
      .type_body = size("type_body", type_scale),
      .type_label = size("type_label", type_scale),
      .space_xs = size("space_xs", scale),
      .space_sm = size("space_sm", scale),
      .space_md = size("space_md", scale),
      .space_lg = size("space_lg", scale),
      .space_xl = size("space_xl", scale),
      .radius_sm = size("radius_sm", radius_scale),
      .radius_md = size("radius_md", radius_scale),
      .radius_lg = size("radius_lg", radius_scale),
      .radius_xl = size("radius_xl", radius_scale),
      .elevation_0 = role("elevation_0"),
      .elevation_1 = role("elevation_1"),
      .elevation_2 = role("elevation_2"),
      .elevation_3 = role("elevation_3"),
      .background = role("background"),
      .on_background = role("on_background"),
      .surface = role("surface"),
      .surface_dim = role("surface_dim"),
      .surface_bright = role("surface_bright"),
      .surface_container_low = role("surface_container_low"),
      .surface_container = role("surface_container"),
      .surface_container_high = role("surface_container_high"),
      .surface_variant = role("surface_variant"),
      .on_surface = role("on_surface"),
      .on_surface_variant = role("on_surface_variant"),
      .primary = accent_role("primary"),
      .on_primary = accent_role("on_primary"),
      .primary_container = accent_role("primary_container"),
      .on_primary_container = accent_role("on_primary_container"),
      .secondary = accent_role("secondary"),
      .on_secondary = accent_role("on_secondary"),
      .secondary_container = accent_role("secondary_container"),
      .on_secondary_container = accent_role("on_secondary_container"),
      .outline = role("outline"),
      .outline_variant = role("outline_variant"),
      .focus_ring = role("focus_ring"),
      .error = role("error"),
      .on_error = role("on_error"),
      .error_container = role("error_container"),
      .on_error_container = role("on_error_container"),
      .warning = role("warning"),
      .on_warning = role("on_warning"),
      .success = role("success"),
      .on_success = role("on_success"),
      .control_hover = role("control_hover"),
      .control_pressed = role("control_pressed"),
      .control_disabled = role("control_disabled"),
      .input_background = role("input_background"),
      .input_border = role("input_border"),
      .divider = role("divider"),
      .log_ok = role("log_ok"),
      .log_warn = role("log_warn"),
      .log_err = role("log_err"),
      .log_step = role("log_step"),
      .log_debug = role("log_debug"),
      .log_sys = role("log_sys"),
      .log_timestamp = role("log_timestamp"),
      .log_context = role("log_context"),
  };
}

Material3Tokens resolve_theme_tokens(const std::optional<ThemeConfig>& theme_config) {
  // Stands in for an absent configuration. It is declared outside the next line because config
  // refers to it until the function ends.
  const ThemeConfig empty;
  const ThemeConfig& config = theme_config ? *theme_config : empty;
  auto pick = [&](std::initializer_list<std::string_view> keys, std::string_view fallback) -> std::string_view {
    for (std::string_view key : keys) {
      // An empty value counts as missing, so the next key is tried and then the fallback.
      auto it = config.find(key);
      if (it != config.end() && !it->second.empty()) return it->second;
    }
    return fallback;
  };
  // "accent_hex" outranks "accent": an empty "accent_hex" lets "accent" through, but a malformed
  // one does not, and normalize_hex then gives the default. The picked views only need to last for
  // this call, as build_tokens copies what it keeps.
  return build_tokens(pick({"mode"}, DEFAULT_MODE), pick({"accent_hex", "accent"}, DEFAULT_ACCENT),
                      pick({"density"}, DEFAULT_DENSITY), pick({"font_family"}, DEFAULT_FONT_FAMILY),
                      pick({"mono_font"}, DEFAULT_MONO_FONT));
}

std::vector<std::pair<std::string_view, std::string>> token_fields(const Material3Tokens& tokens) {
  std::vector<std::pair<std::string_view, std::string>> fields;
  fields.reserve(kFields.size());
  // The names are views of string literals and stay valid for the whole run; the values are
  // copies, with sizes written as decimal text.
  for (const FieldInfo& field : kFields) fields.emplace_back(field.name, field_text(tokens, field));
  return fields;
}

std::optional<std::string> token_value(const Material3Tokens& tokens, std::string_view name) {
  for (const FieldInfo& field : kFields) {
    // The match is exact and case-sensitive. An unknown name gives no value instead of throwing,
    // which leaves the caller to decide whether that is an error.
    if (field.name == name) return field_text(tokens, field);
  }
  return std::nullopt;
}

}  // namespace ui_material3

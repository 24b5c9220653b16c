#include "ui_material3/tokens.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>

using namespace ui_material3;

// Checked while compiling, so making the record assignable breaks the build and not a test run. A
// changed theme therefore has to be a newly built record, which is how the tests below get each
// variation.
static_assert(!std::is_copy_assignable_v<Material3Tokens>, "tokens are immutable");

namespace {

// Groups the thirteen size tokens by scale, because std::array compares as a whole: one
// expectation then covers a scale, and the expected tables stay one line per density.
struct Sizes {
  std::array<int, 5> space;
  std::array<int, 4> radius;
  std::array<int, 4> type;
};

// The order inside each array is the contract with the literal tables: smallest to largest for
// space and radius, title down to label for type. Reordering here without reordering the tables
// would compare unrelated tokens.
Sizes sizes_of(const Material3Tokens& t) {
  return {{t.space_xs, t.space_sm, t.space_md, t.space_lg, t.space_xl},
          {t.radius_sm, t.radius_md, t.radius_lg, t.radius_xl},
          {t.type_title, t.type_subtitle, t.type_body, t.type_label}};
}

}  // namespace

// Spelling variants share the table of the density they stand for. Blanks and case are dropped, so
// "  COZY " gives cozy, while "normal", "default", an empty text and the unknown "tiny" end at
// comfortable.
TEST(Tokens, SizesPerDensity) {
  // Each step has its own number per density: space_lg is 14 here, 16 for comfortable and 17 for
  // cozy, and type_title runs 14, 15, 16.
  const Sizes compact{{4, 7, 11, 14, 21}, {7, 11, 14, 18}, {14, 10, 9, 8}};
  const Sizes comfortable{{4, 8, 12, 16, 24}, {8, 12, 16, 20}, {15, 11, 10, 9}};
  const Sizes cozy{{4, 9, 13, 17, 26}, {9, 13, 17, 22}, {16, 12, 11, 10}};
  struct Case {
    const char* density;
    const char* normalised;
    Sizes sizes;
  } cases[] = {
      {"compact", "compact", compact},
      {"comfortable", "comfortable", comfortable},
      {"cozy", "cozy", cozy},
      {"  COZY ", "cozy", cozy},
      {"normal", "comfortable", comfortable},
      {"default", "comfortable", comfortable},
      {"", "comfortable", comfortable},
      {"tiny", "comfortable", comfortable},
  };
  // Eight spellings times two modes makes sixteen records. Running both modes against one table
  // shows that the sizes do not depend on the mode.
  for (const auto& c : cases) {
    for (const char* mode : {"dark", "light"}) {
      const Material3Tokens t = build_tokens(mode, "#4F8CFF", c.density);
      const Sizes s = sizes_of(t);
      // The record stores the normalised name and not the caller's text, so "normal" must read
      // back as "comfortable".
      EXPECT_EQ(t.density, c.normalised) << c.density;
      EXPECT_EQ(s.space, c.sizes.space) << c.density;
      EXPECT_EQ(s.radius, c.sizes.radius) << c.density;
      EXPECT_EQ(s.type, c.sizes.type) << c.density;
    }
  }
}

// In light mode the accent drives eight roles. The expected primary_container fits a mix of one
// fifth accent and four fifths white: for #4F8CFF the red part is 79 + 0.8 * (255 - 79) = 219.8,
// rounded to 220, which is DC. The same sum gives E8 for green and leaves blue at FF.
TEST(Tokens, LightModeAccentRoles) {
  // The roles stand in the order in which the loop collects them: the four primary ones, then the
  // four secondary ones. The index printed on a failure counts in that order.
  struct Case {
    const char* accent;
    std::array<const char*, 8> roles;
  } cases[] = {
      {"#6750A4", {"#6750A4", "#FFFFFF", "#E1DCED", "#2B243D", "#524E6D", "#FFFFFF", "#EDEAF4", "#362E50"}},
      {"#4F8CFF", {"#4F8CFF", "#FFFFFF", "#DCE8FF", "#243658", "#4B5F86", "#FFFFFF", "#EAF1FF", "#2D436F"}},
      // Luminance above the threshold: dark text on the accent.
      {"#FFFF00", {"#FFFF00", "#111111", "#FFFFCC", "#58580C", "#7D7F3F", "#FFFFFF", "#FFFFE0", "#6B6B16"}},
  };
  for (const auto& c : cases) {
    const Material3Tokens t = build_tokens("light", c.accent);
    // Holding std::string on this side matters: the comparison with the const char* table is then
    // by content and not by address.
    const std::array<std::string, 8> actual = {
        t.primary,   t.on_primary,   t.primary_container,   t.on_primary_container,
        t.secondary, t.on_secondary, t.secondary_container, t.on_secondary_container};
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_EQ(actual[i], c.roles[i]) << c.accent << " role " << i;
  }
}

TEST(Tokens, DarkModeIgnoresTheAccent) {
  const Material3Tokens a = build_tokens("dark", "#6750A4");
  const Material3Tokens b = build_tokens("dark", "#FFFF00");
  EXPECT_EQ(a.accent_hex, "#6750A4");
  EXPECT_EQ(b.accent_hex, "#FFFF00");
  auto fa = token_fields(a);
  auto fb = token_fields(b);
  ASSERT_EQ(fa.size(), fb.size());
  for (std::size_t i = 0; i < fa.size(); ++i) {
    if (fa[i].first != "accent_hex") {
      EXPECT_EQ(fa[i].second, fb[i].second) << fa[i].first;
    }
  }
  const std::array<std::string, 8> roles = {
      a.primary,   a.on_primary,   a.primary_container,   a.on_primary_container,
      a.secondary, a.on_secondary, a.secondary_container, a.on_secondary_container};
  // A light blue filled look with dark text: a grey one read as disabled.
  const std::array<std::string, 8> expected = {"#8AB4FF", "#101317", "#2A4170", "#D2D9E4",
                                               "#687382", "#FFFFFF", "#252C35", "#CAD2DE"};
  EXPECT_EQ(roles, expected);
}

// Three digits are doubled, so "abc" becomes #AABBCC, and of eight digits the last two are
// dropped. Wrong lengths, blanks and non-hex characters fall back to #4F8CFF. "##abcde" has the
// length of a good value but only five digits, so it falls back too.
TEST(Tokens, AccentHexNormalisation) {
  struct Case {
    const char* input;
    const char* accent_hex;
  } cases[] = {
      {"abc", "#AABBCC"},       {"#abc", "#AABBCC"},    {"#4f8cff", "#4F8CFF"}, {"  6750a4 ", "#6750A4"},
      {"#4f8cff80", "#4F8CFF"}, {"12345", "#4F8CFF"},   {"", "#4F8CFF"},        {"   ", "#4F8CFF"},
      {"#ggg", "#4F8CFF"},      {"#12345z", "#4F8CFF"}, {"##abcde", "#4F8CFF"},
  };
  for (const auto& c : cases) {
    // Light mode is needed for the second expectation: dark mode has a fixed primary, which would
    // hide what became of the accent.
    const Material3Tokens t = build_tokens("light", c.input);
    EXPECT_EQ(t.accent_hex, c.accent_hex) << '"' << c.input << '"';
    EXPECT_EQ(t.primary, c.accent_hex) << '"' << c.input << '"';
  }
}

// Only the whole word "light", after trimming and ignoring case, selects light mode. "lightish"
// shows that a matching start is not enough, and everything else becomes dark.
TEST(Tokens, ModeNormalisationAndFixedRoles) {
  struct Case {
    const char* input;
    const char* mode;
  } cases[] = {{"light", "light"}, {"LIGHT ", "light"}, {" Light", "light"}, {"", "dark"},
               {"dark", "dark"},   {"sepia", "dark"},   {"lightish", "dark"}};
  for (const auto& c : cases) EXPECT_EQ(build_tokens(c.input).mode, c.mode) << '"' << c.input << '"';

  // Every fixed role of both tables, in the order of the record.
  const char* names[] = {"elevation_0",
                         "elevation_1",
                         "elevation_2",
                         "elevation_3",
                         "background",
                         "on_background",
                         "surface",
                         "surface_dim",
                         "surface_bright",
                         "surface_container_low",
                         "surface_container",
                         "surface_container_high",
                         "surface_variant",
                         "on_surface",
                         "on_surface_variant",
                         "outline",
                         "outline_variant",
                         "focus_ring",
                         "error",
                         "on_error",
                         "error_container",
                         "on_error_container",
                         "warning",
                         "on_warning",
                         "success",
                         "on_success",
                         "control_hover",
                         "control_pressed",
                         "control_disabled",
                         "input_background",
                         "input_border",
                         "divider"};
  // Runs parallel to names: the entry at an index is the dark value of the name at that index. A
  // role inserted in names needs its value at the same place here and in the light table.
  const char* dark[] = {"#00000000", "#00000055", "#00000070", "#00000095", "#0D0F12", "#E7EAEE", "#14171B", "#0B0D10",
                        "#1E2228",   "#181C21",   "#1D2127",   "#262B33",   "#3A404A", "#E7EAEE", "#B9C0CB", "#7D8591",
                        "#3A404A",   "#95A2B3",   "#F2B8B5",   "#601410",   "#8C1D18", "#F9DEDC", "#F0C15A", "#2F2400",
                        "#86D7A0",   "#0C2F1D",   "#252A31",   "#313741",   "#22262C", "#111419", "#6F7783", "#2F353E"};
  const char* light[] = {"#00000000", "#00000022", "#00000033", "#0000004A", "#F7F8FC", "#1A1B22", "#FFFFFF",
                         "#ECEEF4",   "#FFFFFF",   "#F4F5FA",   "#EEEFF5",   "#E7E9F0", "#E1E3EC", "#1A1B22",
                         "#44474F",   "#737680",   "#C3C6CF",   "#3F67D7",   "#B3261E", "#FFFFFF", "#F9DEDC",
                         "#410E0B",   "#9A5D00",   "#FFFFFF",   "#2E7D32",   "#FFFFFF", "#E7E9F1", "#DDE0EA",
                         "#ECEEF4",   "#FFFFFF",   "#8A8D98",   "#D8DBE5"};
  const Material3Tokens d = build_tokens("dark");
  const Material3Tokens l = build_tokens("light");
  // The bound comes from names alone, so both colour tables must hold as many entries, 32 at
  // present.
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // A name unknown to token_value gives nullopt, which equals no text, so a misspelt or removed
    // role fails here with its name in the message.
    EXPECT_EQ(token_value(d, names[i]), dark[i]) << names[i];
    EXPECT_EQ(token_value(l, names[i]), light[i]) << names[i];
  }
}

// The literal defaults are written out once here; later tests may then use build_tokens() as the
// known default record.
TEST(Tokens, FontsAndDefaults) {
  const Material3Tokens defaults = build_tokens();
  EXPECT_EQ(defaults.mode, "dark");
  EXPECT_EQ(defaults.accent_hex, "#4F8CFF");
  EXPECT_EQ(defaults.density, "comfortable");
  EXPECT_EQ(defaults.font_family, "Segoe UI");
  EXPECT_EQ(defaults.mono_font, "Consolas");

  // An empty font name means "use the default" and does not stay empty, so the whole record must
  // equal the default one.
  const Material3Tokens empty_fonts = build_tokens("dark", "#4F8CFF", "comfortable", "", "");
  EXPECT_EQ(empty_fonts, defaults);
  const Material3Tokens own = build_tokens("dark", "#4F8CFF", "comfortable", "DejaVu Sans", "DejaVu Sans Mono");
  EXPECT_EQ(own.font_family, "DejaVu Sans");
  EXPECT_EQ(own.mono_font, "DejaVu Sans Mono");
  // The two records differ in their fonts only, which shows that record comparison takes fonts
  // into account.
  EXPECT_NE(own, defaults);
}

// Expected records come from build_tokens, so this test covers just the step from settings keys to
// arguments, not the colours themselves.
TEST(Tokens, ResolveThemeTokensFromSettings) {
  EXPECT_EQ(resolve_theme_tokens(), build_tokens());
  EXPECT_EQ(resolve_theme_tokens(ThemeConfig{}), build_tokens());
  // accent_hex goes before accent, so #123456 beats #6750A4. An empty accent_hex counts as absent
  // and lets accent through. Other empty values give the defaults, and an unknown key changes
  // nothing.
  struct Case {
    ThemeConfig config;
    Material3Tokens expected;
  } cases[] = {
      {{{"mode", "light"}, {"accent", "#6750A4"}}, build_tokens("light", "#6750A4")},
      {{{"mode", "light"}, {"accent_hex", "#123456"}, {"accent", "#6750A4"}}, build_tokens("light", "#123456")},
      {{{"mode", "light"}, {"accent_hex", ""}, {"accent", "#6750A4"}}, build_tokens("light", "#6750A4")},
      {{{"mode", ""}, {"density", "cozy"}, {"font_family", "Arial"}, {"mono_font", "Mono"}},
       build_tokens("dark", "#4F8CFF", "cozy", "Arial", "Mono")},
      {{{"density", ""}, {"font_family", ""}, {"unrelated", "x"}}, build_tokens()},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_theme_tokens(c.config), c.expected);
}

TEST(Tokens, FieldsInDeclarationOrder) {
  const char* expected[] = {"mode",
                            "density",
                            "accent_hex",
                            "font_family",
                            "mono_font",
                            "type_title",
                            "type_subtitle",
                            "type_body",
                            "type_label",
                            "space_xs",
                            "space_sm",
                            "space_md",
                            "space_lg",
                            "space_xl",
                            "radius_sm",
                            "radius_md",
                            "radius_lg",
                            "radius_xl",
                            "elevation_0",
                            "elevation_1",
                            "elevation_2",
                            "elevation_3",
                            "background",
                            "on_background",
                            "surface",
                            "surface_dim",
                            "surface_bright",
                            "surface_container_low",
                            "surface_container",
                            "surface_container_high",
                            "surface_variant",
                            "on_surface",
                            "on_surface_variant",
                            "primary",
                            "on_primary",
                            "primary_container",
                            "on_primary_container",
                            "secondary",
                            "on_secondary",
                            "secondary_container",
                            "on_secondary_container",
                            "outline",
                            "outline_variant",
                            "focus_ring",
                            "error",
                            "on_error",
                            "error_container",
                            "on_error_container",
                            "warning",
                            "on_warning",
                            "success",
                            "on_success",
                            "control_hover",
                            "control_pressed",
                            "control_disabled",
                            "input_background",
                            "input_border",
                            "divider",
                            "log_ok",
                            "log_warn",
                            "log_err",
                            "log_step",
                            "log_debug",
                            "log_sys",
                            "log_timestamp",
                            "log_context"};
  const Material3Tokens t = build_tokens("light", "#6750A4", "cozy");
  const auto fields = token_fields(t);
  ASSERT_EQ(fields.size(), std::size(expected));
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].first, expected[i]) << i;
  EXPECT_EQ(token_value(t, "type_title"), "16");
  EXPECT_EQ(token_value(t, "primary"), "#6750A4");
  EXPECT_EQ(token_value(t, "no_such_token"), std::nullopt);
}

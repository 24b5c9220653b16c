#pragma once

// Tokens turned into the application palette and the one application style
// sheet. Widgets carry no colours of their own; the sheet's selectors match
// their object names and the m3Variant and m3Role properties.

#include "ui_material3/tokens.h"

#include <QPalette>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace ui_material3 {

// The mode to apply for the technician's own choice ("light", "dark" or
// "system", kept per user): light and dark as chosen; "system" follows the
// system's wish when it is known, else the configured mode; no choice (or an
// unknown word) keeps the configured mode.
std::string mode_for_choice(std::string_view choice, std::optional<bool> system_prefers_dark,
                            std::string_view configured_mode);

QPalette build_palette(const Material3Tokens& tokens);
QString build_stylesheet(const Material3Tokens& tokens);

}  // namespace ui_material3

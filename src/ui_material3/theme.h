#pragma once

// Tokens turned into the application palette and the one application style
// sheet. Widgets carry no colours of their own; the sheet's selectors match
// their object names and the m3Variant and m3Role properties.

#include "ui_material3/tokens.h"

#include <QPalette>
#include <QString>

namespace ui_material3 {

QPalette build_palette(const Material3Tokens& tokens);
QString build_stylesheet(const Material3Tokens& tokens);

}  // namespace ui_material3

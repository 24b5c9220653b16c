#pragma once

// Installs the kit's look on the application: style, default font, the
// monospace family for log views, palette and style sheet. Called once by
// each program entry, after the application object exists and before the
// first window is built.

#include "ui_material3/tokens.h"

#include <QApplication>
#include <QString>

namespace ui_material3 {

// Widgets that need the monospace family read this application property.
QString mono_font_family();

// The spacings (pixels) of the theme applied last, for layout margins and
// gaps; the comfortable density's before any theme is applied.
struct Spacing {
  int xs;
  int sm;
  int md;
  int lg;
  int xl;
};
Spacing spacing();

// Layout sizes of the windows that are not one of the spacing steps: fixed
// pixels at every density, named so that no layout carries a bare number.
namespace gap {
inline constexpr int cards = 10;         // between cards and around a row of cards
inline constexpr int card_inset = 14;    // inside a form card of the wizard
inline constexpr int tight = 6;          // a label over its view, a row of small buttons
inline constexpr int heading_above = 6;  // a group heading in a list of buttons
inline constexpr int heading_below = 2;
}  // namespace gap

// The folder, relative to the runtime root, where the installation ships
// Qt's own translations.
inline constexpr std::string_view QT_TRANSLATIONS_FOLDER = "_ours/translations";

// Installs Qt's own Czech texts (standard dialogs, context menus, buttons of
// message boxes) on the application: the copy the installation ships in
// shipped_folder first, else the one of the Qt installation. The program's
// own texts are Czech already and are not touched. False when no
// translation was found.
bool install_qt_translations(QApplication& app, const QString& shipped_folder);

// The families Qt tries when the theme's own font is missing. Call it before
// any other thread resolves fonts (the start warm-up): the table it writes is
// shared by every thread and not locked. apply_material3 installs it too.
void install_font_fallbacks(std::string_view font_family, std::string_view mono_font);

Material3Tokens apply_material3(QApplication& app, std::string_view mode = DEFAULT_MODE,
                                std::string_view accent_hex = DEFAULT_ACCENT,
                                std::string_view density = DEFAULT_DENSITY,
                                std::string_view font_family = DEFAULT_FONT_FAMILY,
                                std::string_view mono_font = DEFAULT_MONO_FONT);

}  // namespace ui_material3

#include "ui_material3/apply.h"

#include "ui_material3/kit_resources.h"
#include "ui_material3/kit_style.h"
#include "ui_material3/theme.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace ui_material3 {

// Before apply_material3 has set the property, or without an application object, the text is empty
// and the default family is returned.
QString mono_font_family() {
  const QString family =
      QCoreApplication::instance()
          ? QCoreApplication::instance()->property(apply_resources().mono_font_property.c_str()).toString()
          : QString();
  return family.isEmpty() ? QString::fromUtf8(DEFAULT_MONO_FONT.data(), DEFAULT_MONO_FONT.size()) : family;
}

namespace {

Spacing spacing_of(const Material3Tokens& tokens) {
  return {tokens.space_xs, tokens.space_sm, tokens.space_md, tokens.space_lg, tokens.space_xl};
}

Spacing& applied_spacing() {
  static Spacing applied = spacing_of(build_tokens(DEFAULT_MODE, DEFAULT_ACCENT, DEFAULT_DENSITY));
  return applied;
}

// A family the computer lacks (the default "Segoe UI" under Wine, a font
// named in config.json that was never installed) must not end in a serif
// face: Qt tries these in order before its own last resort.
void add_font_fallbacks(const QString& family, QFont::StyleHint hint) {
  static const QStringList sans = {QStringLiteral("Segoe UI"),  QStringLiteral("Tahoma"),
                                   QStringLiteral("Arial"),     QStringLiteral("DejaVu Sans"),
                                   QStringLiteral("Noto Sans"), QStringLiteral("Liberation Sans")};
  static const QStringList mono = {QStringLiteral("Consolas"), QStringLiteral("Cascadia Mono"),
                                   QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"),
                                   QStringLiteral("Liberation Mono")};
  QStringList fallbacks = hint == QFont::Monospace ? mono : sans;
  fallbacks.removeAll(family);
  // Qt's substitution table has no lock: it is written only while no other
  // thread resolves fonts, and not at all when it already holds the list.
  if (QFont::substitutes(family) == fallbacks) return;
  QFont::insertSubstitutions(family, fallbacks);
}

}  // namespace

Spacing spacing() {
  return applied_spacing();
}

void install_font_fallbacks(std::string_view font_family, std::string_view mono_font) {
  // The families as the theme settles them (an empty name is the default).
  const Material3Tokens tokens = build_tokens(DEFAULT_MODE, DEFAULT_ACCENT, DEFAULT_DENSITY, font_family, mono_font);
  add_font_fallbacks(QString::fromStdString(tokens.font_family), QFont::SansSerif);
  add_font_fallbacks(QString::fromStdString(tokens.mono_font), QFont::Monospace);
}

bool install_qt_translations(QApplication& app, const QString& shipped_folder) {
  // The program speaks Czech whatever the system's language, so Qt's texts do too.
  const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
  // Dates, sizes and the labels of Qt's own dialogs too, also on a system
  // without a Czech locale.
  QLocale::setDefault(czech);
  auto* translator = new QTranslator(&app);
  for (const QString& folder : {shipped_folder, QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (!folder.isEmpty() && translator->load(czech, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
  }
  delete translator;
  return false;
}

Material3Tokens apply_material3(QApplication& app, std::string_view mode, std::string_view accent_hex,
                                std::string_view density, std::string_view font_family, std::string_view mono_font) {
  const ApplyResources& res = apply_resources();
  Material3Tokens tokens = build_tokens(mode, accent_hex, density, font_family, mono_font);
  QApplication::setStyle(new M3Style(QString::fromStdString(res.style),
                                     QColor(QString::fromStdString(tokens.input_border)),
                                     QColor(QString::fromStdString(tokens.focus_ring)), tokens.radius_sm,
                                     QColor(QString::fromStdString(tokens.outline_variant))));
  const QString family = QString::fromStdString(tokens.font_family);
  add_font_fallbacks(family, QFont::SansSerif);
  add_font_fallbacks(QString::fromStdString(tokens.mono_font), QFont::Monospace);
  QFont font(family, tokens.type_body);
  font.setStyleHint(QFont::SansSerif);
  app.setFont(font);
  app.setProperty(res.mono_font_property.c_str(), QString::fromStdString(tokens.mono_font));
  app.setPalette(build_palette(tokens));
  app.setStyleSheet(build_stylesheet(tokens));
  applied_spacing() = spacing_of(tokens);
  // The mode shown now, for a window that offers the choice of it.
  app.setProperty("m3_theme_mode", QString::fromStdString(tokens.mode));
  return tokens;
}

}  // namespace ui_material3

#include "ui_material3/theme.h"
#include "ui_material3/apply.h"
#include "ui_material3/kit_style.h"
#include "ui_material3/widgets.h"

#include "widget_test_util.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace ui_material3;

namespace {

// One rule of the sheet. Declarations keep their order and lose the closing semicolon, so a list
// comparison covers order too.
struct Rule {
  QString selector;
  QStringList declarations;
};

// The sheet as the kit writes it: "selector {" then one declaration a line, "}".
std::vector<Rule> rules_of(const QString& sheet) {
  std::vector<Rule> rules;
  // A closing brace followed by a line break ends a rule. A brace followed by anything else would
  // run two rules together and shift every later index.
  for (const QString& block : sheet.split(QStringLiteral("}\n"), Qt::SkipEmptyParts)) {
    const qsizetype open = block.indexOf(u'{');
    Rule rule{block.left(open).trimmed(), {}};
    for (const QString& line : block.mid(open + 1).split(u'\n', Qt::SkipEmptyParts)) {
      // chopped(1) takes off the semicolon, so "border-radius: 16px;" is kept as "border-radius:
      // 16px". It cuts the last character whatever it is, so each declaration has to end its line
      // with one.
      if (!line.trimmed().isEmpty()) rule.declarations << line.trimmed().chopped(1);
    }
    rules.push_back(rule);
  }
  return rules;
}

QStringList button_group(const QString& suffix) {
  QStringList group;
  for (const char* type : {"QPushButton", "QToolButton", "ui_material3--M3Button"})
    group << QString::fromLatin1(type) + suffix;
  return group;
}

// Tokens are std::string with colours in upper-case hex, so colour names from Qt are upper-cased
// before they are compared.
QString q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TEST(Theme, PaletteRolesAndDisabledOverrides) {
  for (const char* mode : {"dark", "light"}) {
    const Material3Tokens t = build_tokens(mode, "#6750A4");
    const QPalette p = build_palette(t);
    const std::map<QPalette::ColorRole, std::string> all = {{QPalette::Window, t.background},
                                                            {QPalette::WindowText, t.on_background},
                                                            {QPalette::Base, t.input_background},
                                                            {QPalette::AlternateBase, t.surface_container},
                                                            {QPalette::ToolTipBase, t.surface_container_high},
                                                            {QPalette::ToolTipText, t.on_surface},
                                                            {QPalette::Text, t.on_surface},
                                                            {QPalette::Button, t.surface_container},
                                                            {QPalette::ButtonText, t.on_surface},
                                                            {QPalette::BrightText, t.error},
                                                            {QPalette::Highlight, t.primary},
                                                            {QPalette::HighlightedText, t.on_primary}};
    const std::map<QPalette::ColorRole, std::string> disabled = {{QPalette::WindowText, t.outline},
                                                                 {QPalette::Text, t.outline},
                                                                 {QPalette::ButtonText, t.outline},
                                                                 {QPalette::Button, t.control_disabled},
                                                                 {QPalette::Base, t.control_disabled}};
    for (const auto& [role, token] : all) {
      for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const auto override = disabled.find(role);
        // WindowText, for instance, has to be on_background while active or inactive and outline
        // when disabled; Window has no override and keeps background in all three groups. 12 roles
        // in 3 groups and 2 modes make 72 comparisons.
        const std::string& want = group == QPalette::Disabled && override != disabled.end() ? override->second : token;
        EXPECT_EQ(p.color(group, role).name(QColor::HexRgb).toUpper(), q(want)) << mode << " role " << role;
      }
    }
  }
}

TEST(Theme, StylesheetRulesAndSelectorGroups) {
  const std::vector<Rule> rules = rules_of(build_stylesheet(build_tokens()));
  // The 40 rules of the kit's look, the states that must win over them, then
  // the log's find bar.
  ASSERT_EQ(rules.size(), 67u);
  const QStringList expected = {QStringLiteral("QWidget"),
                                QStringLiteral("QWidget#m3BaseWindow"),
                                QStringLiteral("QFrame#m3Card"),
                                QStringLiteral("QFrame[m3Role=\"divider\"]"),
                                QStringLiteral("QLabel#m3HeaderTitle"),
                                QStringLiteral("QLabel#m3HeaderSubtitle"),
                                QStringLiteral("QLabel[m3Role=\"muted\"]")};
  for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(rules[i].selector, expected[i]) << i + 1;
  int at = 7;
  for (const char* state : {"", ":hover", ":pressed", ":disabled", ":focus"}) {
    EXPECT_EQ(rules[at++].selector, button_group(QString::fromLatin1(state)).join(QStringLiteral(", "))) << at;
  }
  for (const char* variant : {"filled", "tonal", "outlined", "text"}) {
    for (const char* state : {"", ":hover", ":pressed"}) {
      const QString suffix =
          QStringLiteral("[m3Variant=\"%1\"]%2").arg(QString::fromLatin1(variant), QString::fromLatin1(state));
      EXPECT_EQ(rules[at++].selector, button_group(suffix).join(QStringLiteral(", "))) << at;
    }
  }
  EXPECT_EQ(rules[24].selector, QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit"));
  EXPECT_EQ(rules[25].selector, QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus"));
  EXPECT_EQ(rules[34].selector, QStringLiteral("QPlainTextEdit#m3LogConsole"));
  EXPECT_EQ(rules[35].selector, QStringLiteral("QLabel#m3LogFilterNotice"));
  EXPECT_EQ(rules[40].selector, QStringLiteral("QMessageBox, QMenu"));
  // No hover rule for the horizontal handle.
  for (const Rule& rule : rules) EXPECT_FALSE(rule.selector.contains(QStringLiteral("handle:horizontal:hover")));
}

TEST(Theme, StylesheetValuesAtLauncherDefaults) {
  const Material3Tokens t = build_tokens("dark", "#6750A4", "comfortable");
  const std::vector<Rule> rules = rules_of(build_stylesheet(t));
  EXPECT_EQ(rules[0].declarations,
            QStringList({"font-family: \"Segoe UI\"", "font-size: 10pt", "color: " + q(t.on_surface)}));
  EXPECT_EQ(rules[2].declarations, QStringList({"background: " + q(t.surface),
                                                "border: 1px solid " + q(t.outline_variant), "border-radius: 16px"}));
  EXPECT_TRUE(rules[7].declarations.contains(QStringLiteral("padding: 8px 12px")));
  EXPECT_TRUE(rules[7].declarations.contains(QStringLiteral("border-radius: 12px")));
  EXPECT_TRUE(rules[24].declarations.contains(QStringLiteral("border-radius: 8px")));
  EXPECT_EQ(rules[34].declarations,
            QStringList({"font-family: \"Consolas\"", "font-size: 10pt", "background: " + q(t.surface_dim),
                         "border: 1px solid " + q(t.outline_variant), "qproperty-logOk: " + q(t.log_ok),
                         "qproperty-logWarn: " + q(t.log_warn), "qproperty-logErr: " + q(t.log_err),
                         "qproperty-logStep: " + q(t.log_step), "qproperty-logDebug: " + q(t.log_debug),
                         "qproperty-logSys: " + q(t.log_sys), "qproperty-logTimestamp: " + q(t.log_timestamp),
                         "qproperty-logContext: " + q(t.log_context)}));
  EXPECT_EQ(rules[12].declarations, QStringList({"background: " + q(t.primary), "color: " + q(t.on_primary),
                                                 "border: 1px solid " + q(t.primary)}));
  EXPECT_EQ(rules[36].declarations, QStringList({"background: rgba(10, 12, 18, 130)"}));
}

TEST(Theme, DensityChangesPaddingAndRadiiButNotFixedSizes) {
  const auto comfortable = rules_of(build_stylesheet(build_tokens("dark", "#4F8CFF", "comfortable")));
  const auto compact = rules_of(build_stylesheet(build_tokens("dark", "#4F8CFF", "compact")));
  const auto cozy = rules_of(build_stylesheet(build_tokens("dark", "#4F8CFF", "cozy")));
  // Against comfortable, the plain button's padding drops from 8px 12px to 7px 11px and the card's
  // radius from 16px to 14px.
  EXPECT_TRUE(compact[7].declarations.contains(QStringLiteral("padding: 7px 11px")));
  EXPECT_TRUE(compact[2].declarations.contains(QStringLiteral("border-radius: 14px")));
  EXPECT_NE(compact[7].declarations, comfortable[7].declarations);
  EXPECT_NE(cozy[2].declarations, comfortable[2].declarations);

  // Sizes that must not scale with density. Each one found in a comfortable rule has to stand in
  // the rule at the same index of the other two sheets, which therefore need the same rules in the
  // same order.
  const std::set<QString> fixed = {
      QStringLiteral("min-height: 22px"), QStringLiteral("width: 11px"),      QStringLiteral("height: 11px"),
      QStringLiteral("min-width: 380px"), QStringLiteral("max-width: 520px"), QStringLiteral("min-height: 14px"),
      QStringLiteral("min-height: 26px"), QStringLiteral("min-width: 26px"),  QStringLiteral("border-radius: 5px")};
  for (const auto* other : {&compact, &cozy}) {
    for (std::size_t i = 0; i < comfortable.size(); ++i) {
      for (const QString& declaration : comfortable[i].declarations) {
        if (fixed.contains(declaration)) {
          EXPECT_TRUE((*other)[i].declarations.contains(declaration)) << i + 1;
        }
      }
    }
  }
}

TEST(Theme, ApplyInstallsStyleFontPaletteAndSheet) {
  auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
  const Material3Tokens t = apply_material3(app, "light", "#6750A4", "cozy", "DejaVu Sans", "DejaVu Sans Mono");
  EXPECT_EQ(t, build_tokens("light", "#6750A4", "cozy", "DejaVu Sans", "DejaVu Sans Mono"));
  EXPECT_EQ(QApplication::font().family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(QApplication::font().pointSize(), t.type_body);
  EXPECT_EQ(app.property("m3_mono_font").toString(), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(mono_font_family(), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window).name().toUpper(), q(t.background));
  EXPECT_EQ(app.styleSheet(), build_stylesheet(t));

  // An empty property counts as no font set and leads to the fallback.
  app.setProperty("m3_mono_font", QString());
  EXPECT_EQ(mono_font_family(), QStringLiteral("Consolas"));
  // While a sheet is set the application style is the sheet's wrapper; the
  // kit's own style draws on Fusion.
  app.setStyleSheet(QString());
  const auto* kit_style = qobject_cast<const M3Style*>(QApplication::style());
  ASSERT_NE(kit_style, nullptr);
  EXPECT_EQ(kit_style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
}

// The style engine matches type selectors against the meta-object's class
// name with "::" written "--"; a sheet that names only the namespaced button
// must reach it.
TEST(Theme, StyleEngineMatchesM3ButtonByClassName) {
  EXPECT_STREQ(M3Button::staticMetaObject.className(), "ui_material3::M3Button");
  QWidget host;
  host.setStyleSheet(QStringLiteral("ui_material3--M3Button { background: #FF0000; border: none; }"));
  auto* button = new M3Button(QString(), QStringLiteral("filled"), &host);
  button->setGeometry(0, 0, 80, 30);
  host.resize(100, 40);
  host.show();
  EXPECT_EQ(m3_test::centre_colour(*button), QColor(0xFF, 0, 0));
}

// The states that must win over every variant's own look come after all of
// them: disabled last of the button rules, so no variant's colours survive it.
TEST(Theme, DisabledAndSelectedLooksFollowEveryVariant) {
  const std::vector<Rule> rules = rules_of(build_stylesheet(build_tokens()));
  auto index_of = [&](const QString& selector_part) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if (rules[i].selector.split(QStringLiteral(", ")).contains(selector_part)) return static_cast<int>(i);
    }
    return -1;
  };
  int last_variant_rule = -1;
  for (const char* variant : {"filled", "tonal", "outlined", "text"}) {
    for (const char* state : {"", ":hover", ":pressed"}) {
      last_variant_rule =
          std::max(last_variant_rule, index_of(QStringLiteral("ui_material3--M3Button[m3Variant=\"%1\"]%2")
                                                   .arg(QString::fromLatin1(variant), QString::fromLatin1(state))));
    }
    const int disabled =
        index_of(QStringLiteral("ui_material3--M3Button[m3Variant=\"%1\"]:disabled").arg(QString::fromLatin1(variant)));
    const int checked =
        index_of(QStringLiteral("ui_material3--M3Button[m3Variant=\"%1\"]:checked").arg(QString::fromLatin1(variant)));
    EXPECT_GT(disabled, checked) << variant;
    EXPECT_GT(checked, 23) << variant;
  }
  const int disabled = index_of(QStringLiteral("ui_material3--M3Button[m3Variant=\"tonal\"]:disabled"));
  EXPECT_GT(disabled, last_variant_rule);
  EXPECT_GT(disabled, index_of(QStringLiteral("ui_material3--M3Button[m3Selected=\"true\"]")));
  EXPECT_GT(disabled, index_of(QStringLiteral("ui_material3--M3Button[m3Variant=\"tonal\"]:focus")));
}

// Painted, not only written: with the kit's sheet on the application, a
// disabled button of each variant shows the disabled background, in both
// modes, and the selected look differs from the plain tonal one.
TEST(Theme, DisabledButtonsOfEveryVariantPaintTheDisabledLook) {
  auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
  for (const char* mode : {"dark", "light"}) {
    SCOPED_TRACE(mode);
    const Material3Tokens t = apply_material3(app, mode, "#6750A4");
    QWidget host;
    host.resize(600, 60);
    std::vector<M3Button*> buttons;
    int x = 0;
    for (const char* variant : {"filled", "tonal", "outlined", "text"}) {
      auto* b = new M3Button(QStringLiteral("Stop"), QString::fromLatin1(variant), &host);
      b->setGeometry(x, 5, 120, 40);
      x += 130;
      buttons.push_back(b);
    }
    host.show();
    for (M3Button* b : buttons) {
      const QColor enabled = m3_test::colour_at(*b, QPoint(10, 20));
      b->setEnabled(false);
      EXPECT_EQ(m3_test::colour_at(*b, QPoint(10, 20)).name().toUpper(), q(t.control_disabled))
          << b->variant().toStdString();
      b->setEnabled(true);
      EXPECT_EQ(m3_test::colour_at(*b, QPoint(10, 20)), enabled) << b->variant().toStdString();
    }
    M3Button* tonal = buttons[1];
    tonal->setSelected(true);
    EXPECT_EQ(m3_test::colour_at(*tonal, QPoint(10, 20)).name().toUpper(), q(t.primary));
    tonal->setSelected(false);
    EXPECT_EQ(m3_test::colour_at(*tonal, QPoint(10, 20)).name().toUpper(), q(t.secondary_container));
  }
  app.setStyleSheet(QString());
}

// The installation's copy of Qt's Czech texts is found and used: standard
// dialogs and menus speak Czech.
TEST(Theme, QtTranslationsShippedWithTheInstallationAreInstalled) {
  auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
  const QString shipped =
      QStringLiteral(TARVO_BUILD_RUNTIME_DIR "/") +
      QString::fromUtf8(QT_TRANSLATIONS_FOLDER.data(), static_cast<qsizetype>(QT_TRANSLATIONS_FOLDER.size()));
  ASSERT_TRUE(QFileInfo::exists(shipped + QStringLiteral("/qtbase_cs.qm"))) << shipped.toStdString();
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
  const QLocale before;
  ASSERT_TRUE(install_qt_translations(app, shipped));
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
  EXPECT_NE(QCoreApplication::translate("QWidgetTextControl", "Select All"), QStringLiteral("Select All"));
  // Dates and sizes in standard dialogs are Czech whatever the system's
  // locale (the test runs under C.UTF-8).
  EXPECT_EQ(QLocale().language(), QLocale::Czech) << before.name().toStdString();
  EXPECT_EQ(QLocale().standaloneMonthName(1), QStringLiteral("leden"));
  QLocale::setDefault(before);
}

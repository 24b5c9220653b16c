// The launcher's looks as the X server shows them, in the dark and the light
// mode: the log's find bar with highlighted matches, and the check boxes of
// the services dialog ticked and unticked. Each picture is saved for a person
// to look at and its colours are checked against the theme's tokens. The
// program runs on an Xvfb of its own, so no other test's window can lie over
// the ones photographed.

#include "gui/message_box.h"
#include "launcher/launcher_config.h"
#include "launcher/launcher_window.h"
#include "launcher/service_settings.h"
#include "runtime/config_utils.h"
#include "support/contrast.h"
#include "support/desktop_tools.h"
#include "support/installation.h"
#include "support/xvfb.h"
#include "ui_material3/apply.h"
#include "wizard/setup_wizard.h"
#include "wizard/setup_wizard_window.h"
#include "wizard/wizard_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

using launcher::Json;
using launcher::LauncherQt;
using test_support::TestInstallation;
using test_support::write_file;
namespace fs = std::filesystem;

namespace {

using test_support::artifact;

QColor token(const std::string& hex) {
  return QColor(QString::fromStdString(hex));
}

// The window's pixels from the X server, as shown on the screen.
QImage photograph(QWidget& window, const std::string& file) {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QTest::qWait(150);
  const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(shot.save(QString::fromStdString(artifact(file).string()))) << file;
  return shot;
}

// How many pixels of the rectangle (window coordinates) have the colour.
int pixels_of(const QImage& shot, const QRect& area, const QColor& colour) {
  int n = 0;
  const QRect inside = area.intersected(shot.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (shot.pixelColor(x, y).rgb() == colour.rgb()) ++n;
    }
  }
  return n;
}

QRect in_window(const QWidget* widget, const QRect& rect) {
  return QRect(widget->mapTo(widget->window(), rect.topLeft()), rect.size());
}

class ScreensTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    const launcher::ThemeSettings theme = launcher::theme_settings(Json{{"ui", {{"theme_mode", mode()}}}});
    tokens_ = std::make_unique<ui_material3::Material3Tokens>(ui_material3::apply_material3(
        app, theme.theme_mode, theme.accent, theme.density, theme.font_family, theme.mono_font));
    inst_ = std::make_unique<TestInstallation>();
    write_file(inst_->default_data_root() / "Technik/config.json", "{}\n");
    write_file(inst_->root() / "_ours/Config/launcher_config.json",
               R"({"groups": [{"name": "Úlohy", "items": [{"name": "SMS zákazníkům", "path": "a"},
                   {"name": "Kopírovat data", "path": "b"}]}]})");
  }
  void TearDown() override {
    inst_.reset();
    qobject_cast<QApplication*>(QCoreApplication::instance())->setStyleSheet(QString());
  }

  std::string mode() const { return GetParam(); }
  const ui_material3::Material3Tokens& t() const { return *tokens_; }

  std::unique_ptr<ui_material3::Material3Tokens> tokens_;
  std::unique_ptr<TestInstallation> inst_;
};

TEST_P(ScreensTest, FindBarWithHighlightedMatches) {
  LauncherQt window;
  window.resize(1200, 750);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ui_material3::M3LogConsole* log = window.terminal();
  for (int i = 0; i < 120; ++i) {
    const char* level = i % 9 == 4 ? "WARN" : (i % 25 == 11 ? "ERROR" : "STEP");
    log->append_line(QStringLiteral("[2026-12-21 07:%1:00] [posilani_sms] [%2] zákazník %3, klient Novák, Brno")
                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                         .arg(QString::fromLatin1(level))
                         .arg(i));
  }
  log->flush_pending();
  QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
  ui_material3::M3LogFindBar* bar = log->find_bar();
  ASSERT_TRUE(bar->isVisible());
  QTest::keyClicks(bar->field(), QStringLiteral("klient Nov"));
  ASSERT_EQ(bar->match_count(), 120);
  // Typing shows the first match in view at once.
  const int shown = bar->current_match();
  ASSERT_GE(shown, 20);
  EXPECT_TRUE(log->viewport()->rect().contains(log->cursorRect()));
  // Back from there to one in the middle: the view leaves the newest line,
  // and the button back to it shows.
  for (int i = 0; i < 20; ++i) QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(bar->count_label()->text(), QStringLiteral("%1 z 120").arg(shown - 20 + 1));
  EXPECT_FALSE(log->auto_scroll());
  EXPECT_TRUE(log->newest_button()->isVisible());

  const QImage shot = photograph(window, "find_bar_" + mode() + ".png");
  const QRect text_area = in_window(log->viewport(), log->viewport()->rect());
  // One current match, several others, each in its own colour from the theme.
  EXPECT_GT(pixels_of(shot, text_area, token(t().primary)), 80) << t().primary;
  EXPECT_GT(pixels_of(shot, text_area, token(t().outline_variant)), 400) << t().outline_variant;
  // The bar is a surface of its own, its count in the muted text colour.
  const QRect count = in_window(bar->count_label(), bar->count_label()->rect());
  EXPECT_GT(pixels_of(shot, count, token(t().surface_container_high)), count.width() * count.height() / 2);
  const QColor count_text = bar->count_label()->palette().color(QPalette::WindowText);
  EXPECT_EQ(count_text.rgb(), token(t().on_surface_variant).rgb()) << count_text.name().toStdString();
  const QRect field = in_window(bar->field(), bar->field()->rect().adjusted(4, 4, -30, -4));
  EXPECT_GT(pixels_of(shot, field, token(t().input_background)), field.width() * field.height() / 2);

  QTest::mouseClick(log->newest_button(), Qt::LeftButton);
  EXPECT_TRUE(log->auto_scroll());
  EXPECT_FALSE(log->newest_button()->isVisible());
}

// The whole window with a mark of each outcome on the items: a picture for a
// person, and each mark's shape drawn in a colour that stands out from its
// button (3:1, the measure for a state mark), in both modes.
TEST_P(ScreensTest, ItemMarksStandOutInBothModes) {
  write_file(inst_->root() / "_ours/Config/launcher_config.json",
             R"({"groups": [{"name": "Úlohy", "items": [{"name": "SMS zákazníkům", "path": "a"},
                 {"name": "Kopírovat data", "path": "b"}, {"name": "VPN", "path": "c"},
                 {"name": "Souhrn", "path": "d"}, {"name": "Bez běhu", "path": "e"}]}]})");
  LauncherQt window;
  window.resize(1200, 750);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const std::vector<std::pair<QString, QString>> marks = {{QStringLiteral("SMS zákazníkům"), QStringLiteral("success")},
                                                          {QStringLiteral("Kopírovat data"), QStringLiteral("failure")},
                                                          {QStringLiteral("VPN"), QStringLiteral("stopped")},
                                                          {QStringLiteral("Souhrn"), QStringLiteral("running")}};
  std::map<QString, QPushButton*> buttons;
  for (auto* b : window.item_list().buttons()) buttons[b->text()] = b;
  const auto& items = window.item_list().items();
  for (const auto& [name, state] : marks) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (window.item_list().buttons()[i]->text() == name) window.item_list().set_run_state(items[i], state, {});
    }
  }
  const QImage shot = photograph(window, "launcher_marks_" + mode() + ".png");
  // The window keeps the mode it was started in, and says which it is.
  EXPECT_EQ(shot.pixelColor(4, 4).rgb(), token(t().background).rgb()) << shot.pixelColor(4, 4).name().toStdString();
  auto* theme_box = window.findChild<QComboBox*>(QStringLiteral("themeChoice"));
  ASSERT_NE(theme_box, nullptr);
  EXPECT_EQ(theme_box->currentData().toString().toStdString(), mode());
  for (const auto& [name, state] : marks) {
    SCOPED_TRACE(state.toStdString());
    QPushButton* b = buttons.at(name);
    const QColor ink = b->palette().color(QPalette::ButtonText);
    const QRect area = in_window(b, b->rect());
    const int ink_pixels = pixels_of(shot, area, ink);
    // The mark's solid strokes and fills, beside the text's pixels.
    EXPECT_GT(ink_pixels, 20) << ink.name().toStdString();
    const QColor ground = shot.pixelColor(area.right() - 8, area.center().y());
    const double ratio = test_support::contrast_ratio(ink, ground);
    std::printf("%s %s: mark %s on %s, %.2f:1\n", mode().c_str(), state.toStdString().c_str(),
                ink.name().toStdString().c_str(), ground.name().toStdString().c_str(), ratio);
    EXPECT_GE(ratio, 3.0);
  }
}

TEST_P(ScreensTest, CheckBoxesTickedAndUnticked) {
  launcher::ServiceSettingsDialog dialog(nullptr, runtime::DEFAULT_MAIN_CONFIG);
  dialog.contacts_check()->setChecked(true);
  dialog.calendar_check()->setChecked(false);
  dialog.sms_check()->setChecked(true);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QImage shot = photograph(dialog, "check_boxes_" + mode() + ".png");

  const auto indicator = [](QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    return in_window(box, box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box));
  };
  for (QCheckBox* ticked : {dialog.contacts_check(), dialog.sms_check()}) {
    SCOPED_TRACE(ticked->text().toStdString());
    const QRect box = indicator(ticked);
    ASSERT_GE(box.width(), 12);
    // Filled in the primary role, the mark in the colour on it.
    EXPECT_GT(pixels_of(shot, box, token(t().primary)), box.width() * box.height() / 3) << t().primary;
    EXPECT_GT(pixels_of(shot, box, token(t().on_primary)), 6) << t().on_primary;
  }
  const QRect unticked = indicator(dialog.calendar_check());
  EXPECT_GT(pixels_of(shot, unticked, token(t().outline)), 2 * unticked.width()) << t().outline;
  EXPECT_EQ(pixels_of(shot, unticked, token(t().primary)), 0);
  const QRect inner = unticked.adjusted(3, 3, -3, -3);
  EXPECT_EQ(pixels_of(shot, inner, token(t().input_background)), inner.width() * inner.height());
}

TEST_P(ScreensTest, SpinBoxHasAFrameAndItsArrows) {
  launcher::ServiceSettingsDialog dialog(nullptr, runtime::DEFAULT_MAIN_CONFIG);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QImage shot = photograph(dialog, "spin_box_" + mode() + ".png");
  QSpinBox* spin = dialog.archive_days_spin();
  const QRect field = in_window(spin, spin->rect());
  // The frame: the top and bottom rows in the field border's colour along
  // most of their length (the rounded corners are not).
  for (const int y : {field.top(), field.bottom()}) {
    const QRect row(field.left(), y, field.width(), 1);
    EXPECT_GT(pixels_of(shot, row, token(t().input_border)), field.width() * 3 / 4) << "row " << y;
  }
  // The arrows stay: the button column holds pixels that are neither the
  // field's background nor its border.
  QStyleOptionSpinBox option;
  option.initFrom(spin);
  option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
  const QRect up =
      in_window(spin, spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin));
  ASSERT_GE(up.width(), 6);
  const QRect inside = up.adjusted(1, 1, -1, -1);
  const int plain =
      pixels_of(shot, inside, token(t().input_background)) + pixels_of(shot, inside, token(t().input_border));
  EXPECT_LT(plain, inside.width() * inside.height()) << "no arrow drawn";
}

// The wheel as the X server delivers it (buttons 4 and 5 pressed by the XTEST
// extension), so that Qt's own focus-on-wheel rule takes part.
class WheelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    ui_material3::apply_material3(app, "dark", "#6750A4", "comfortable", "Segoe UI", "Consolas");
    inst_ = std::make_unique<TestInstallation>();
    inst_->write(std::string(wizard::CONFIG_TEMPLATE_RELATIVE_PATH), "{}");
  }
  void TearDown() override {
    inst_.reset();
    qobject_cast<QApplication*>(QCoreApplication::instance())->setStyleSheet(QString());
  }

  // Moves the pointer to the middle of the widget and turns the wheel down
  // (towards the technician) by the given number of notches.
  static void wheel_down_over(QWidget* widget, int notches) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    const std::string command = "xdotool mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                                " click --repeat " + std::to_string(notches) + " --delay 30 5";
    EXPECT_EQ(test_support::shell_output(command + " && echo done"), "done") << command;
  }
  // A real click on the left of the field, on its text and not its arrows.
  static void click_into(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(QPoint(12, widget->height() / 2));
    EXPECT_EQ(test_support::shell_output("xdotool mousemove --sync " + std::to_string(at.x()) + " " +
                                         std::to_string(at.y()) + " click 1 && echo done"),
              "done");
    EXPECT_TRUE(QTest::qWaitFor([widget] { return widget->hasFocus(); }, 5000));
  }

  // The unfocused field keeps its value while notches go past it; one notch
  // after a click into it changes it by exactly one step, which also shows
  // that the earlier notches had arrived and were not counted. A page that
  // scrolls is brought back to the field before the click.
  static void expect_only_focused_wheel_changes(QSpinBox* spin, QWidget* focus_elsewhere, QScrollArea* page = nullptr) {
    focus_elsewhere->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([focus_elsewhere] { return focus_elsewhere->hasFocus(); }, 5000));
    spin->setValue(90);
    const int scrolled_from = page != nullptr ? page->verticalScrollBar()->value() : 0;
    wheel_down_over(spin, 3);
    if (page != nullptr) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return page->verticalScrollBar()->value() > scrolled_from; }, 5000));
      page->ensureWidgetVisible(spin, 0, 150);
    }
    EXPECT_FALSE(spin->hasFocus()) << "the wheel gave the field the focus";
    click_into(spin);
    wheel_down_over(spin, 1);
    EXPECT_TRUE(QTest::qWaitFor([spin] { return spin->value() != 90; }, 5000));
    EXPECT_EQ(spin->value(), 89);
  }

  std::unique_ptr<TestInstallation> inst_;
};

TEST_F(WheelTest, TheWizardFormScrollsPastAnUnfocusedSpinBox) {
  wizard::SetupWizardWindow window(inst_->system_drive() / "Data", false);
  window.resize(900, 560);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* spin = window.findChild<QSpinBox*>(QStringLiteral("contacts_archive_days"));
  ASSERT_NE(spin, nullptr);
  QScrollArea* page = nullptr;
  for (QWidget* w = spin->parentWidget(); page == nullptr && w != nullptr; w = w->parentWidget()) {
    page = qobject_cast<QScrollArea*>(w);
  }
  ASSERT_NE(page, nullptr);
  QScrollBar* bar = page->verticalScrollBar();
  // Focus first: the page scrolls to the focused field.
  QLineEdit* elsewhere = window.form().text_field("sms_from_number");
  elsewhere->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([elsewhere] { return elsewhere->hasFocus(); }, 5000));
  // Well inside the view, with the page's log below it to scroll to.
  page->ensureWidgetVisible(spin, 0, 150);
  QTest::qWait(50);
  ASSERT_LT(bar->value(), bar->maximum());
  ASSERT_TRUE(spin->visibleRegion().contains(spin->rect().center()));
  spin->setValue(90);
  const int before = bar->value();
  wheel_down_over(spin, 3);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > before; }, 5000)) << "the form did not scroll";
  EXPECT_EQ(spin->value(), 90);
  EXPECT_FALSE(spin->hasFocus());

  page->ensureWidgetVisible(spin, 0, 150);
  expect_only_focused_wheel_changes(spin, elsewhere, page);
}

TEST_F(WheelTest, TheServicesDialogSpinBoxIgnoresAWheelWithoutFocus) {
  launcher::ServiceSettingsDialog dialog(nullptr, runtime::DEFAULT_MAIN_CONFIG);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  expect_only_focused_wheel_changes(dialog.archive_days_spin(), dialog.from_number_edit());
}

INSTANTIATE_TEST_SUITE_P(Modes, ScreensTest, ::testing::Values("dark", "light"),
                         [](const ::testing::TestParamInfo<const char*>& mode) { return std::string(mode.param); });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const test_support::XvfbDisplay display(1600, 1000);
  if (display.name().empty()) return 1;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  const fs::path runtime_dir = fs::path(TARVO_TEST_TMP_ROOT) / "xdg-runtime";
  fs::create_directories(runtime_dir);
  fs::permissions(runtime_dir, fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
  QApplication app(argc, argv);
  gui::MessageBox::set_scripted(true);
  return RUN_ALL_TESTS();
}

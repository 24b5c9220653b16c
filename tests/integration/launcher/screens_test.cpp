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
#include "support/launcher_parts.h"
#include "support/widget_part.h"
#include "support/xvfb.h"
#include "ui_material3/apply.h"
#include "ui_material3/widgets.h"
#include "wizard/setup_wizard.h"
#include "wizard/setup_wizard_window.h"
#include "wizard/wizard_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using launcher::Json;
using launcher::LauncherQt;
using test_support::part;
using test_support::TestInstallation;
using test_support::write_file;
namespace fs = std::filesystem;

namespace parts = test_support::launcher_parts;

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
  ui_material3::M3LogConsole* log = parts::log_view(window);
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
  launcher::ItemList& list = parts::item_list(window);
  std::map<QString, int> rows;
  for (int r = 0; r < list.count(); ++r) rows.emplace(list.name_at(r), r);
  for (const auto& [name, state] : marks) list.set_run_state(rows.at(name), state, {});
  // The pointer rests on a third row, so that the picture shows hover too.
  const int selected = rows.at(QStringLiteral("Bez běhu"));
  const int hovered = rows.at(QStringLiteral("VPN"));
  window.select_item(list.item_at(selected), selected);
  QTest::mouseMove(list.viewport(), list.item_rect(hovered).center() + QPoint(60, 0));
  QTest::qWait(50);
  const QImage shot = photograph(window, "launcher_marks_" + mode() + ".png");
  // The window keeps the mode it was started in, and says which it is.
  EXPECT_EQ(shot.pixelColor(4, 4).rgb(), token(t().background).rgb()) << shot.pixelColor(4, 4).name().toStdString();
  auto* theme_box = window.findChild<QComboBox*>(QStringLiteral("themeChoice"));
  ASSERT_NE(theme_box, nullptr);
  EXPECT_EQ(theme_box->currentData().toString().toStdString(), mode());
  const auto row_area = [&](int r) { return in_window(list.viewport(), list.item_rect(r)); };
  // The ground of a row, right of its text, away from the stripe.
  const auto ground_of = [&](int r) {
    const QRect area = row_area(r);
    return shot.pixelColor(area.right() - 8, area.center().y());
  };
  for (const auto& [name, state] : marks) {
    SCOPED_TRACE(state.toStdString());
    const QColor ink = token(t().on_surface);
    const QRect area = row_area(rows.at(name));
    const int ink_pixels = pixels_of(shot, area, ink);
    // The mark's solid strokes and fills, beside the text's pixels.
    EXPECT_GT(ink_pixels, 20) << ink.name().toStdString();
    const QColor ground = ground_of(rows.at(name));
    const double ratio = test_support::contrast_ratio(ink, ground);
    std::printf("%s %s: mark %s on %s, %.2f:1\n", mode().c_str(), state.toStdString().c_str(),
                ink.name().toStdString().c_str(), ground.name().toStdString().c_str(), ratio);
    EXPECT_GE(ratio, 3.0);
  }
  // The chosen item stands out from the others, and the one under the
  // pointer is told apart from the chosen one.
  const QColor chosen = ground_of(selected);
  const QColor other = ground_of(rows.at(QStringLiteral("Souhrn")));
  const QColor under_pointer = ground_of(hovered);
  EXPECT_EQ(chosen.rgb(), token(t().primary).rgb()) << chosen.name().toStdString();
  const double selection_ratio = test_support::contrast_ratio(chosen, other);
  std::printf("%s selected %s vs other %s, %.2f:1; hover %s vs selected %.2f:1\n", mode().c_str(),
              chosen.name().toStdString().c_str(), other.name().toStdString().c_str(), selection_ratio,
              under_pointer.name().toStdString().c_str(), test_support::contrast_ratio(under_pointer, chosen));
  EXPECT_GE(selection_ratio, 3.0);
  EXPECT_NE(under_pointer.rgb(), chosen.rgb());
  EXPECT_NE(under_pointer.rgb(), other.rgb()) << "the row under the pointer looks like any other";
  EXPECT_GE(pixels_of(shot, row_area(selected), token(t().on_primary)), 20) << "the chosen item's text";
}

// Every level's line, its level tag, the timestamp and the context must be
// readable on the log's background in this mode: the glyphs' full-colour
// pixels are the theme's colour, and that colour against the background the
// screen shows meets 4.5:1.
TEST_P(ScreensTest, LogLevelsReadable) {
  LauncherQt window;
  window.resize(1200, 750);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ui_material3::M3LogConsole* log = parts::log_view(window);
  log->clear();
  const char* levels[] = {"OK", "WARN", "ERR", "STEP", "DEBUG", "SYS"};
  for (const char* level : levels) {
    log->append_line(QStringLiteral("[2026-12-21 07:15:00] [posilani_sms] [%1] ████ zpráva úrovně %1 ████")
                         .arg(QString::fromLatin1(level)));
  }
  log->flush_pending();
  const QImage shot = photograph(window, "log_levels_" + mode() + ".png");
  const ui_material3::LogColours colours = ui_material3::log_colours(t());
  const QColor background = shot.pixelColor(
      in_window(log->viewport(), QRect(log->viewport()->width() - 30, log->viewport()->height() - 30, 1, 1)).topLeft());
  EXPECT_EQ(background.rgb(), token(t().surface_dim).rgb());

  auto part_rect = [&](const QTextBlock& block, int from, int to) {
    QTextCursor start(block);
    start.setPosition(block.position() + from);
    QTextCursor end(block);
    end.setPosition(block.position() + to);
    const QRect a = log->cursorRect(start);
    const QRect b = log->cursorRect(end);
    return in_window(log->viewport(), QRect(QPoint(a.left(), a.top()), QPoint(b.left(), b.bottom())));
  };
  QTextBlock block = log->document()->firstBlock();
  for (const char* level : levels) {
    ASSERT_TRUE(block.isValid());
    const QString text = block.text();
    const QColor line = colours.for_level(QString::fromLatin1(level));
    struct Part {
      const char* name;
      QColor colour;
      int from;
      int to;
    } parts[] = {{"timestamp", colours.timestamp, 0, static_cast<int>(text.indexOf(u']')) + 1},
                 {"context", colours.context, static_cast<int>(text.indexOf(u"[posilani")),
                  static_cast<int>(text.indexOf(u"] [", 25)) + 1},
                 {"message", line, static_cast<int>(text.indexOf(u"████")), static_cast<int>(text.size())}};
    for (const Part& part : parts) {
      const QRect area = part_rect(block, part.from, part.to);
      const int solid = pixels_of(shot, area, part.colour);
      EXPECT_GT(solid, area.height()) << level << " " << part.name << " " << part.colour.name().toStdString();
      const double ratio = test_support::contrast_ratio(part.colour, background);
      std::printf("[ MEASURED ] %s %-5s %-9s %s on %s: %.2f:1 (%d pixels of it)\n", mode().c_str(), level, part.name,
                  part.colour.name().toStdString().c_str(), background.name().toStdString().c_str(), ratio, solid);
      EXPECT_GE(ratio, 4.5) << level << " " << part.name;
    }
    block = block.next();
  }
}

// The colour in the area that stands out most from the given background.
QColor strongest_against(const QImage& shot, const QRect& area, const QColor& background) {
  QColor best = background;
  double best_ratio = 1.0;
  const QRect inside = area.intersected(shot.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      const double ratio = test_support::contrast_ratio(c, background);
      if (ratio > best_ratio) {
        best_ratio = ratio;
        best = c;
      }
    }
  }
  return best;
}

// With SMS off its fields are disabled and must look it: their text and
// their frame both clearly dimmer than with SMS on.
TEST_P(ScreensTest, DisabledFieldsLookDisabled) {
  launcher::ServiceSettingsDialog dialog(nullptr, runtime::default_main_config());
  dialog.resize(720, 640);
  part<QLineEdit>(dialog, "sms_from_number")->setText(QStringLiteral("+420777123456"));
  struct Look {
    double text;
    double frame;
  };
  auto measure = [&](bool sms_on) {
    part<QCheckBox>(dialog, "send_sms")->setChecked(sms_on);
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(part<QLineEdit>(dialog, "sms_from_number")->isEnabled(), sms_on);
    const QImage shot = photograph(dialog, std::string("sms_fields_") + (sms_on ? "on_" : "off_") + mode() + ".png");
    QLineEdit* field = part<QLineEdit>(dialog, "sms_from_number");
    const QRect rect = in_window(field, field->rect());
    const QColor inside = shot.pixelColor(rect.right() - 6, rect.center().y());
    const QColor outside = shot.pixelColor(rect.left() + rect.width() / 2, rect.top() - 3);
    const QColor frame = shot.pixelColor(rect.left() + rect.width() / 2, rect.top());
    const QColor text = strongest_against(shot, rect.adjusted(6, 4, -rect.width() / 2, -4), inside);
    const Look look{test_support::contrast_ratio(text, inside), test_support::contrast_ratio(frame, outside)};
    std::printf("[ MEASURED ] %s SMS %s: text %s on %s %.2f:1, frame %s on %s %.2f:1\n", mode().c_str(),
                sms_on ? "on " : "off", text.name().toStdString().c_str(), inside.name().toStdString().c_str(),
                look.text, frame.name().toStdString().c_str(), outside.name().toStdString().c_str(), look.frame);
    return look;
  };
  const Look enabled = measure(true);
  const Look disabled = measure(false);
  EXPECT_GE(enabled.text, 4.5);
  EXPECT_GE(enabled.frame, 3.0);
  // Dimmer by a margin a person sees at a glance, yet the text still there.
  EXPECT_LT(disabled.text, enabled.text * 0.7);
  EXPECT_GT(disabled.text, 1.8);
  EXPECT_LT(disabled.frame, enabled.frame * 0.75);
}

// The log's context menu: an edge against the window, the current entry
// highlighted, a disabled entry dimmer than an enabled one.
TEST_P(ScreensTest, ContextMenuHighlightEdgeAndDisabledEntries) {
  LauncherQt window;
  window.resize(1200, 750);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ui_material3::M3LogConsole* log = parts::log_view(window);
  log->clear();
  log->flush_pending();
  // Under the pointer there is no line: "Kopírovat řádek" is disabled.
  std::unique_ptr<QMenu> menu(log->make_context_menu(QPoint(10, log->viewport()->height() - 5)));
  ASSERT_FALSE(menu->actions()[0]->isEnabled());
  menu->popup(window.mapToGlobal(QPoint(500, 300)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
  menu->setActiveAction(menu->actions()[1]);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QTest::qWait(150);
  const QImage shot = menu->screen()
                          ->grabWindow(0, menu->x() - 4, menu->y() - 4, menu->width() + 8, menu->height() + 8)
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(shot.save(QString::fromStdString(artifact("context_menu_" + mode() + ".png").string())));
  const QPoint origin(4, 4);
  const QColor window_colour = shot.pixelColor(1, 1);
  const QColor edge = shot.pixelColor(origin.x() + menu->width() / 2, origin.y());
  const QRect current = menu->actionGeometry(menu->actions()[1]).translated(origin);
  const QRect disabled = menu->actionGeometry(menu->actions()[0]).translated(origin);
  const QRect enabled = menu->actionGeometry(menu->actions()[2]).translated(origin);
  const QColor menu_colour = shot.pixelColor(enabled.right() - 6, enabled.center().y());
  const QColor current_colour = shot.pixelColor(current.right() - 6, current.center().y());
  const double edge_ratio = test_support::contrast_ratio(edge, window_colour);
  const double highlight_ratio = test_support::contrast_ratio(current_colour, menu_colour);
  const double disabled_text =
      test_support::contrast_ratio(strongest_against(shot, disabled, menu_colour), menu_colour);
  const double enabled_text = test_support::contrast_ratio(strongest_against(shot, enabled, menu_colour), menu_colour);
  std::printf(
      "[ MEASURED ] %s menu edge %s on %s %.2f:1, current entry %s on %s %.2f:1, text enabled %.2f:1, "
      "disabled %.2f:1\n",
      mode().c_str(), edge.name().toStdString().c_str(), window_colour.name().toStdString().c_str(), edge_ratio,
      current_colour.name().toStdString().c_str(), menu_colour.name().toStdString().c_str(), highlight_ratio,
      enabled_text, disabled_text);
  EXPECT_EQ(current_colour.rgb(), token(t().primary).rgb());
  EXPECT_GE(highlight_ratio, 3.0);
  EXPECT_GE(edge_ratio, 3.0);
  EXPECT_GE(enabled_text, 4.5);
  EXPECT_LT(disabled_text, enabled_text * 0.7);
  menu->close();
}

// A list of the kit's item buttons: the selected one must stand out from the
// others (3:1), the hovered one must not look selected, and the focus ring
// must stand out from the list around it and differ from both.
TEST_P(ScreensTest, SelectionHoverAndFocusAreDistinct) {
  QWidget list;
  list.setObjectName(QStringLiteral("m3BaseWindow"));
  list.resize(300, 260);
  std::vector<ui_material3::M3Button*> items;
  for (int i = 0; i < 4; ++i) {
    auto* item = new ui_material3::M3Button(QStringLiteral("Položka %1").arg(i + 1), QStringLiteral("tonal"), &list);
    item->setGeometry(20, 20 + i * 56, 260, 40);
    items.push_back(item);
  }
  items[1]->setSelected(true);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  list.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
  items[3]->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(items[3]->hasFocus());
  // The X pointer itself moves over the third item, from outside it.
  QCursor::setPos(list.mapToGlobal(QPoint(5, 5)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !items[2]->underMouse(); }, 3000));
  QTest::qWait(50);
  QCursor::setPos(items[2]->mapToGlobal(items[2]->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return items[2]->underMouse(); }, 3000));
  const QImage shot = photograph(list, "selection_focus_hover_" + mode() + ".png");
  auto fill_of = [&](QWidget* item) {
    return shot.pixelColor(item->geometry().left() + 30, item->geometry().center().y());
  };
  const QColor around = shot.pixelColor(5, 5);
  const QColor plain = fill_of(items[0]);
  const QColor selected = fill_of(items[1]);
  const QColor hovered = fill_of(items[2]);
  const QRect focused = items[3]->geometry();
  const QColor ring = shot.pixelColor(focused.center().x(), focused.top());
  const QColor ring_inner = shot.pixelColor(focused.center().x(), focused.top() + 1);
  const QColor focused_fill = fill_of(items[3]);
  const double selection_ratio = test_support::contrast_ratio(selected, plain);
  const double selection_around = test_support::contrast_ratio(selected, around);
  const double ring_around = test_support::contrast_ratio(ring, around);
  const double ring_fill = test_support::contrast_ratio(ring, focused_fill);
  std::printf(
      "[ MEASURED ] %s list %s, item %s, selected %s (%.2f:1 to an item, %.2f:1 to the list), hovered %s "
      "(%.2f:1 to an item, colour difference to selected %.1f), focus ring %s (%.2f:1 to the list, %.2f:1 to "
      "its item)\n",
      mode().c_str(), around.name().toStdString().c_str(), plain.name().toStdString().c_str(),
      selected.name().toStdString().c_str(), selection_ratio, selection_around, hovered.name().toStdString().c_str(),
      test_support::contrast_ratio(hovered, plain), test_support::colour_difference(hovered, selected),
      ring.name().toStdString().c_str(), ring_around, ring_fill);
  EXPECT_GE(selection_ratio, 3.0);
  EXPECT_GE(selection_around, 3.0);
  EXPECT_NE(hovered.rgb(), plain.rgb());
  EXPECT_GE(test_support::colour_difference(hovered, selected), 25.0);
  EXPECT_GE(ring_around, 3.0);
  EXPECT_EQ(ring_inner.rgb(), ring.rgb()) << "a ring two pixels wide";
  EXPECT_EQ(ring.rgb(), token(t().focus_ring).rgb());
  EXPECT_GE(test_support::colour_difference(ring, selected), 10.0);
  EXPECT_EQ(focused_fill.rgb(), plain.rgb()) << "focus alone does not fill like the selection";
}

// Enter answers a message box with its default button, so that button must
// look it: filled in the primary role, the others not.
TEST_P(ScreensTest, MessageBoxDefaultButtonIsVisiblyTheDefault) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Běží"), QStringLiteral("Opravdu zavřít?"),
                  QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  const QImage shot = photograph(box, "message_box_" + mode() + ".png");
  auto fill_of = [&](QAbstractButton* button) {
    const QRect r = in_window(button, button->rect());
    return shot.pixelColor(r.left() + 6, r.center().y());
  };
  const QColor default_fill = fill_of(box.button(QMessageBox::No));
  const QColor other_fill = fill_of(box.button(QMessageBox::Yes));
  const QColor around = shot.pixelColor(3, 3);
  std::printf("[ MEASURED ] %s message box: default button %s, other %s, box %s (default to other %.2f:1)\n",
              mode().c_str(), default_fill.name().toStdString().c_str(), other_fill.name().toStdString().c_str(),
              around.name().toStdString().c_str(), test_support::contrast_ratio(default_fill, other_fill));
  EXPECT_EQ(default_fill.rgb(), token(t().primary).rgb());
  EXPECT_NE(other_fill.rgb(), token(t().primary).rgb());
  EXPECT_GE(test_support::contrast_ratio(default_fill, other_fill), 3.0);
  box.done(QMessageBox::No);
}

TEST_P(ScreensTest, CheckBoxesTickedAndUnticked) {
  launcher::ServiceSettingsDialog dialog(nullptr, runtime::default_main_config());
  part<QCheckBox>(dialog, "save_to_contacts")->setChecked(true);
  part<QCheckBox>(dialog, "save_to_calendar")->setChecked(false);
  part<QCheckBox>(dialog, "send_sms")->setChecked(true);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QImage shot = photograph(dialog, "check_boxes_" + mode() + ".png");

  const auto indicator = [](QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    return in_window(box, box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box));
  };
  for (QCheckBox* ticked : {part<QCheckBox>(dialog, "save_to_contacts"), part<QCheckBox>(dialog, "send_sms")}) {
    SCOPED_TRACE(ticked->text().toStdString());
    const QRect box = indicator(ticked);
    ASSERT_GE(box.width(), 12);
    // Filled in the primary role, the mark in the colour on it.
    EXPECT_GT(pixels_of(shot, box, token(t().primary)), box.width() * box.height() / 3) << t().primary;
    EXPECT_GT(pixels_of(shot, box, token(t().on_primary)), 6) << t().on_primary;
  }
  const QRect unticked = indicator(part<QCheckBox>(dialog, "save_to_calendar"));
  EXPECT_GT(pixels_of(shot, unticked, token(t().outline)), 2 * unticked.width()) << t().outline;
  EXPECT_EQ(pixels_of(shot, unticked, token(t().primary)), 0);
  const QRect inner = unticked.adjusted(3, 3, -3, -3);
  EXPECT_EQ(pixels_of(shot, inner, token(t().input_background)), inner.width() * inner.height());
}

TEST_P(ScreensTest, SpinBoxHasAFrameAndItsArrows) {
  launcher::ServiceSettingsDialog dialog(nullptr, runtime::default_main_config());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QImage shot = photograph(dialog, "spin_box_" + mode() + ".png");
  QSpinBox* spin = part<QSpinBox>(dialog, "contacts_archive_days");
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
  launcher::ServiceSettingsDialog dialog(nullptr, runtime::default_main_config());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  expect_only_focused_wheel_changes(part<QSpinBox>(dialog, "contacts_archive_days"),
                                    part<QLineEdit>(dialog, "sms_from_number"));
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

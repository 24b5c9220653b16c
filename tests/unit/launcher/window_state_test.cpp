#include "launcher/window_state.h"
#include "launcher/launcher_window.h"
#include "support/installation.h"
#include "support/launcher_parts.h"
#include "support/widget_part.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using launcher::Json;
using launcher::keep_on_screen;
using launcher::LauncherQt;
using test_support::part;
using test_support::TestInstallation;
using test_support::write_file;
using test_support::launcher_parts::log_card;
using test_support::launcher_parts::log_view;
namespace fs = std::filesystem;

namespace {

TEST(KeepOnScreen, MovesAndShrinksIntoTheScreenItOverlapsMostOrTheNearest) {
  const QList<QRect> two = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 984)};
  struct Case {
    const char* what;
    QRect wanted;
    QSize minimum;
    QRect expected;
  };
  // The second screen spans x 1920 to 3200, so a window 1000 wide at x 2900 moves to 3200 - 1000 =
  // 2200. Far below, y becomes 984 - 700 = 284. In the last row the minimum of 1300 by 1000 wins
  // over the 1280 by 984 screen: the window sticks out, but its top left corner stays at 1920, 0.
  const Case cases[] = {
      {"inside stays", QRect(100, 80, 1200, 750), {}, QRect(100, 80, 1200, 750)},
      {"on the second screen stays", QRect(2000, 50, 1000, 700), {}, QRect(2000, 50, 1000, 700)},
      {"hanging off the right edge of the second", QRect(2900, 100, 1000, 700), {}, QRect(2200, 100, 1000, 700)},
      {"above the top", QRect(100, -400, 1200, 750), {}, QRect(100, 0, 1200, 750)},
      {"far off every screen to the right", QRect(9000, 9000, 1000, 700), {}, QRect(2200, 284, 1000, 700)},
      {"far off to the left", QRect(-9000, 300, 1000, 700), {}, QRect(0, 300, 1000, 700)},
      {"larger than the screen shrinks", QRect(-50, -50, 2500, 1400), {}, QRect(0, 0, 1920, 1040)},
      {"never below the minimum", QRect(2000, 0, 1500, 1200), QSize(1300, 1000), QRect(1920, 0, 1300, 1000)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keep_on_screen(c.wanted, two, c.minimum), c.expected) << c.what;
  }
  // Without any screen there is nothing to fit into, and the wanted rectangle comes back
  // unchanged.
  EXPECT_EQ(keep_on_screen(QRect(9000, 9000, 10, 10), {}), QRect(9000, 9000, 10, 10));
}

// A temporary installation with its own LOCALAPPDATA, so the state file of
// one test never reaches another.
class WindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because the paths of both files below are taken from the installation.
    inst_ = std::make_unique<TestInstallation>();
    write_file(inst_->default_data_root() / "Technik/config.json", "{}\n");
    // A minimum that fits the offscreen screen, so a restored size is not
    // bent by the minimum.
    write_file(inst_->root() / "_ours/Config/launcher_config.json",
               R"({"app": {"min_width": 400, "min_height": 300},
                   "groups": [{"name": "Úlohy", "items": [{"name": "A", "path": "a"}]}]})");
  }
  void TearDown() override {
    // The window goes before the installation whose folders it was started on.
    window_.reset();
    inst_.reset();
  }

  // The reference is good only until window_ is reset, so a test must not use it after close().
  // The wait matters because visibility and pane sizes mean something only once the window is
  // really shown.
  LauncherQt& open() {
    window_ = std::make_unique<LauncherQt>();
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }
  void close() {
    // The window must accept the close. A failed ASSERT leaves only this helper, not the test that
    // called it.
    ASSERT_TRUE(window_->close());
    window_.reset();
  }
  // The split comes back to the pixel in the saved sizes; the layout of the
  // panes around it may move the total by a few pixels.
  static void expect_near(const QList<int>& got, const QList<int>& want) {
    // Stops here on a different number of panes, so the loop cannot index past the end of the
    // shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], want[i], 6) << "pane " << i;
    }
  }
  static QRect screen_area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  std::unique_ptr<TestInstallation> inst_;
  std::unique_ptr<LauncherQt> window_;
};

TEST_F(WindowStateTest, FirstStartUsesTheConfiguredSizesAndClosingRemembersTheLayout) {
  ASSERT_FALSE(fs::exists(launcher::window_state_path()));
  LauncherQt& first = open();
  EXPECT_EQ(first.size(), QSize(1200, 750));
  EXPECT_TRUE(log_card(first)->isVisible());

  const QRect area = screen_area();
  const QRect placed(area.x() + 30, area.y() + 20, area.width() - 90, area.height() - 70);
  first.setGeometry(placed);
  QTest::qWait(20);
  const int total = part<QSplitter>(first, "mainSplitter")->sizes().value(0) +
                    part<QSplitter>(first, "mainSplitter")->sizes().value(1);
  part<QSplitter>(first, "mainSplitter")->setSizes({total / 2 + 17, total - total / 2 - 17});
  const QList<int> sizes = part<QSplitter>(first, "mainSplitter")->sizes();
  first.log_toggle()->click();
  ASSERT_FALSE(log_card(first)->isVisible());
  const QList<int> hidden_sizes = part<QSplitter>(first, "mainSplitter")->sizes();
  close();
  ASSERT_TRUE(fs::exists(launcher::window_state_path()));
  // Qt's own record of the layout, not a rectangle of our making.
  const Json saved = Json::parse(test_support::read_file(launcher::window_state_path()));
  EXPECT_TRUE(saved.contains("window_geometry"));
  EXPECT_TRUE(saved.contains("splitter_state"));
  EXPECT_FALSE(saved.contains("x"));

  LauncherQt& second = open();
  EXPECT_EQ(second.geometry(), placed);
  EXPECT_FALSE(log_card(second)->isVisible());
  EXPECT_FALSE(second.log_toggle()->isChecked());
  expect_near(part<QSplitter>(second, "mainSplitter")->sizes(), hidden_sizes);

  second.log_toggle()->click();
  ASSERT_TRUE(log_card(second)->isVisible());
  part<QSplitter>(second, "mainSplitter")->setSizes(sizes);
  const QList<int> shown_sizes = part<QSplitter>(second, "mainSplitter")->sizes();
  close();

  LauncherQt& third = open();
  EXPECT_TRUE(log_card(third)->isVisible());
  expect_near(part<QSplitter>(third, "mainSplitter")->sizes(), shown_sizes);
  EXPECT_GT(shown_sizes.value(1), 100);
}

TEST_F(WindowStateTest, APlaceOffEveryScreenIsBroughtBack) {
  // The place lies far to the right and far above, so the nearest corner is the top right one. The
  // size is over the 400 by 300 minimum and should survive the move.
  write_file(launcher::window_state_path(),
             R"({"x": 25000, "y": -18000, "width": 500, "height": 400, "maximized": false,
                 "splitter": [200, 300], "log_visible": true})");
  LauncherQt& window = open();
  const QRect area = screen_area();
  EXPECT_TRUE(area.contains(window.geometry())) << window.geometry().x() << "," << window.geometry().y();
  EXPECT_EQ(window.size(), QSize(500, 400));
  // Brought to the nearest corner, not recentred (a window frame may add a
  // few pixels).
  EXPECT_GE(window.geometry().right(), area.right() - 8);
  EXPECT_LE(window.geometry().top(), area.top() + 8);
}

TEST_F(WindowStateTest, ABrokenStateFileFallsBackToTheConfiguredLayout) {
  const char* broken[] = {
      "{",
      "[]",
      "",
      R"({"x": 10, "y": 10, "width": "wide", "height": 400, "maximized": false, "splitter": [1, 2], "log_visible": false})",
      R"({"x": 10, "y": 10, "width": 500, "height": 400, "maximized": false, "splitter": [1], "log_visible": false})",
      R"({"x": 10, "y": 10, "width": 0, "height": 400, "maximized": false, "splitter": [1, 2], "log_visible": false})",
      R"({"x": 10, "y": 10, "width": 500, "height": 400, "splitter": [1, 2], "log_visible": false})",
      R"({"x": 10, "y": 10, "width": 500, "height": 400, "maximized": false, "splitter": [1, 2], "log_visible": false,
          "wrap_lines": "ano"})",
      // Qt's own layout, damaged: not base64, empty, a member missing.
      R"({"window_geometry": "@@ne@@", "splitter_state": "AAAA", "log_visible": false})",
      R"({"window_geometry": "", "splitter_state": "AAAA", "log_visible": false})",
      R"({"window_geometry": "AAAA", "log_visible": false})",
  };
  for (const char* text : broken) {
    write_file(launcher::window_state_path(), text);
    LauncherQt& window = open();
    EXPECT_EQ(window.size(), QSize(1200, 750)) << text;
    EXPECT_TRUE(log_card(window)->isVisible()) << text;
    EXPECT_FALSE(log_view(window)->wrap_lines()) << text;
    window_.reset();
  }
  // The same file, mended, is taken: the cases above fail for their fault alone.
  write_file(
      launcher::window_state_path(),
      R"({"x": 10, "y": 10, "width": 500, "height": 400, "maximized": false, "splitter": [1, 2], "log_visible": false})");
  LauncherQt& window = open();
  EXPECT_EQ(window.size(), QSize(500, 400));
  EXPECT_FALSE(log_card(window)->isVisible());
}

// The log's wrapping is remembered with the layout; a file written before it
// was kept has no such field and leaves the lines unwrapped.
TEST_F(WindowStateTest, WrappingOfTheLogIsRememberedAndOffWhenTheFileHasNoWord) {
  const std::string older =
      R"({"x": 10, "y": 10, "width": 500, "height": 400, "maximized": false, "splitter": [1, 2], "log_visible": true})";
  write_file(launcher::window_state_path(), older);
  LauncherQt& first = open();
  EXPECT_EQ(first.size(), QSize(500, 400));
  EXPECT_FALSE(log_view(first)->wrap_lines());
  EXPECT_EQ(log_view(first)->lineWrapMode(), QPlainTextEdit::NoWrap);
  // Switched on as the technician does it, in the log's context menu.
  std::unique_ptr<QMenu> menu(log_view(first)->make_context_menu(QPoint(5, 5)));
  QAction* wrap = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == QStringLiteral("Zalamovat řádky")) wrap = action;
  }
  ASSERT_NE(wrap, nullptr);
  wrap->trigger();
  menu.reset();  // the console owns it too
  ASSERT_TRUE(log_view(first)->wrap_lines());
  close();
  const Json saved = Json::parse(test_support::read_file(launcher::window_state_path()));
  EXPECT_EQ(saved.value("wrap_lines", false), true);

  LauncherQt& second = open();
  EXPECT_TRUE(log_view(second)->wrap_lines());
  EXPECT_EQ(log_view(second)->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  log_view(second)->set_wrap_lines(false);
  close();

  LauncherQt& third = open();
  EXPECT_FALSE(log_view(third)->wrap_lines());
}

}  // namespace

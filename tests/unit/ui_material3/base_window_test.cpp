/*
 * Checks the window frame that the tool's windows share: its fixed layout, the size taken from a
 * config, the icon, the header and the log panel. Much of it follows one path: register_log_panel
 * sets a panel's first visibility and reports it to a callback, then the toggle button or
 * set_log_collapsed changes it. Panel, button state and callback have to stay in step, so the
 * tests compare all three after a change. Log lines take a separate path that depends on the
 * panel's type.
 */
#include "ui_material3/base_window.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <filesystem>

using namespace ui_material3;
using Json = nlohmann::ordered_json;

namespace {

struct Calls {
  std::vector<bool> seen;
  // The callback holds a pointer to this object, so the Calls must stay in place for as long as
  // the callback can run.
  std::function<void(bool)> recorder() {
    return [this](bool visible) { seen.push_back(visible); };
  }
};

}  // namespace

TEST(BaseWindowTest, Layout) {
  BaseWindow window(QStringLiteral("Tarvo – Launcher"), QStringLiteral("Podtitul"));
  EXPECT_EQ(window.objectName(), QStringLiteral("m3BaseWindow"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarvo – Launcher"));
  EXPECT_EQ(window.header()->title_label()->text(), QStringLiteral("Tarvo – Launcher"));
  EXPECT_EQ(window.header()->subtitle_label()->text(), QStringLiteral("Podtitul"));
  EXPECT_EQ(window.root_layout()->contentsMargins(), QMargins(12, 12, 12, 12));
  EXPECT_EQ(window.root_layout()->spacing(), 10);
  EXPECT_EQ(window.content_layout()->contentsMargins(), QMargins(10, 10, 10, 10));
  EXPECT_EQ(window.content_layout()->spacing(), 8);
  EXPECT_EQ(window.content_card()->graphicsEffect(), nullptr);

  QVBoxLayout* root = window.root_layout();
  ASSERT_EQ(root->count(), 4);
  EXPECT_EQ(root->itemAt(0)->widget(), window.header());
  EXPECT_EQ(qobject_cast<M3Divider*>(root->itemAt(1)->widget()) != nullptr, true);
  EXPECT_EQ(root->itemAt(2)->widget(), window.content_card());
  EXPECT_EQ(root->itemAt(3)->widget(), window.status_bar());
  EXPECT_EQ(root->stretch(0), 0);
  // Only the content card has a stretch, so it takes the spare height while header and status bar
  // keep theirs.
  EXPECT_EQ(root->stretch(2), 1);
  EXPECT_EQ(root->stretch(3), 0);
  EXPECT_EQ(window.log_toggle(), nullptr);

  EXPECT_EQ(BaseWindow().windowTitle(), QStringLiteral("Window"));
}

TEST(BaseWindowTest, LogToggleButton) {
  BaseWindow window(QStringLiteral("t"), QString(), std::nullopt, true);
  M3Button* toggle = window.log_toggle();
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->text(), QStringLiteral("Log"));
  EXPECT_EQ(toggle->variant(), QStringLiteral("text"));
  EXPECT_TRUE(toggle->isCheckable());
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_TRUE(window.status_bar()->right_container()->isAncestorOf(toggle));
}

// Each value falls back on its own, so a bad height does not discard a good width. Numbers in
// strings are accepted, with spaces around them too (" 640 " gives 640), and fractions are cut,
// 900.7 to 900. A boolean is not taken as 1 but as a bad value, and a config that is not an object
// gives the defaults throughout.
TEST(BaseWindowTest, WindowConfigValuesAndDefaults) {
  struct Case {
    Json config;
    QSize size;
    QSize minimum;
  } cases[] = {
      {nullptr, {1200, 750}, {980, 620}},
      {Json::object(), {1200, 750}, {980, 620}},
      {Json::array({1, 2}), {1200, 750}, {980, 620}},
      {{{"width", "1400"}, {"height", 800}}, {1400, 800}, {980, 620}},
      {{{"width", nullptr}, {"height", "vysoké"}}, {1200, 750}, {980, 620}},
      {{{"width", "abc"}, {"height", 900.7}, {"min_width", 1000}, {"min_height", " 640 "}}, {1200, 900}, {1000, 640}},
      {{{"width", true}, {"height", Json::object()}}, {1200, 750}, {980, 620}},
  };
  for (const auto& c : cases) {
    BaseWindow window;
    window.apply_window_config(c.config);
    EXPECT_EQ(window.size(), c.size) << c.config.dump();
    EXPECT_EQ(window.minimumSize(), c.minimum) << c.config.dump();
  }
}

TEST(BaseWindowTest, IconOnlyFromAnExistingFile) {
  BaseWindow missing(QStringLiteral("t"), QString(), QStringLiteral("/nonexistent/ikona.png"));
  EXPECT_TRUE(missing.windowIcon().isNull());
  const auto icon = std::filesystem::path(TARVO_SOURCE_DIR) / "install/_ours/Config/tarvo-launcher.png";
  BaseWindow given(QStringLiteral("t"), QString(), QString::fromStdString(icon.string()));
  EXPECT_FALSE(given.windowIcon().isNull());
  missing.set_window_icon(QString());
  EXPECT_TRUE(missing.windowIcon().isNull());
}

TEST(BaseWindowTest, RegisterHiddenPanelCallsBackOnce) {
  BaseWindow window(QStringLiteral("t"), QString(), std::nullopt, true);
  auto* panel = new M3LogConsole(&window);
  Calls calls;
  window.register_log_panel(panel, false, calls.recorder());
  // isHidden() reads the panel's own flag. isVisible() would be no use here, because the window is
  // never shown and its children therefore never count as visible.
  EXPECT_TRUE(panel->isHidden());
  // The button was unchecked already, so no toggle could have reported this; registering itself
  // passes the first state to the callback.
  EXPECT_EQ(calls.seen, std::vector<bool>({false}));
  EXPECT_FALSE(window.log_toggle()->isChecked());
  EXPECT_EQ(window.log_panel_widget(), panel);
  EXPECT_EQ(window.log_console(), panel);

  window.log_toggle()->click();  // the technician opens the log
  EXPECT_FALSE(panel->isHidden());
  EXPECT_EQ(calls.seen, std::vector<bool>({false, true}));
}

TEST(BaseWindowTest, RegisterVisiblePanelChecksTheButtonSilently) {
  BaseWindow window(QStringLiteral("t"), QString(), std::nullopt, true);
  auto* panel = new QWidget(&window);
  Calls calls;
  window.register_log_panel(panel, true, calls.recorder());
  EXPECT_FALSE(panel->isHidden());
  EXPECT_TRUE(window.log_toggle()->isChecked());
  // A single entry proves that checking the button during registration did not call back a second
  // time through its toggle.
  EXPECT_EQ(calls.seen, std::vector<bool>({true}));

  window.set_log_collapsed(true);
  EXPECT_TRUE(panel->isHidden());
  EXPECT_FALSE(window.log_toggle()->isChecked());
  window.set_log_collapsed(true);  // no change of state, no callback
  EXPECT_EQ(calls.seen, std::vector<bool>({true, false}));
}

TEST(BaseWindowTest, CollapseWithoutButtonSkipsTheCallback) {
  BaseWindow window;
  auto* panel = new QWidget(&window);
  Calls calls;
  window.register_log_panel(panel, true, calls.recorder());
  window.set_log_collapsed(true);
  EXPECT_TRUE(panel->isHidden());
  window.set_log_collapsed(false);
  EXPECT_FALSE(panel->isHidden());
  // The one entry comes from registering. Without a toggle button, collapsing and expanding still
  // move the panel but report nothing.
  EXPECT_EQ(calls.seen, std::vector<bool>({true}));
}

TEST(BaseWindowTest, SecondPanelReplacesTheFirst) {
  BaseWindow window(QStringLiteral("t"), QString(), std::nullopt, true);
  auto* first = new QWidget(&window);
  auto* second = new QWidget(&window);
  window.register_log_panel(first, true);
  window.register_log_panel(second, false);
  window.set_log_collapsed(false);
  EXPECT_FALSE(second->isHidden());
  // The first panel is still shown from its own registration. Collapsing below hides just the
  // second, so a replaced panel keeps the state it had.
  EXPECT_FALSE(first->isHidden());
  window.set_log_collapsed(true);
  EXPECT_TRUE(second->isHidden());
  EXPECT_FALSE(first->isHidden());
}

TEST(BaseWindowTest, SetHeaderKeepsWhatIsNotGiven) {
  BaseWindow window(QStringLiteral("Starý"), QStringLiteral("Podtitul"));
  window.set_header(QStringLiteral("Nový"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Nový"));
  EXPECT_EQ(window.header()->title_label()->text(), QStringLiteral("Nový"));
  EXPECT_EQ(window.header()->subtitle_label()->text(), QStringLiteral("Podtitul"));
  // nullopt keeps the old title, whereas an empty QString is a real value: it clears the subtitle
  // and hides its label.
  window.set_header(std::nullopt, QString());
  EXPECT_EQ(window.header()->title_label()->text(), QStringLiteral("Nový"));
  EXPECT_TRUE(window.header()->subtitle_label()->isHidden());
}

TEST(BaseWindowTest, AppendLogLineByKindOfPanel) {
  BaseWindow window;
  window.append_log_line(QStringLiteral("nikam"));  // nothing registered: nothing happens

  auto* console = new M3LogConsole(&window);
  window.register_log_panel(console);
  window.append_log_line(QStringLiteral("[t] [c] [STEP] [OK] [OK] Hotovo"));
  // The console queues lines, so the text is in the document only after a flush. It also shortens
  // the tags, dropping [STEP] and the repeated [OK], while the plain editor below gets the line
  // unchanged. As this is the first block, the earlier "nikam" line was not kept for later.
  console->flush_pending();
  EXPECT_EQ(console->document()->firstBlock().text(), QStringLiteral("[t] [c] [OK] Hotovo"));

  auto* plain = new QPlainTextEdit(&window);
  window.register_log_panel(plain);
  window.append_log_line(QStringLiteral("[t] [c] [STEP] [OK] [OK] Hotovo"));
  EXPECT_EQ(plain->toPlainText(), QStringLiteral("[t] [c] [STEP] [OK] [OK] Hotovo"));

  auto* label = new QLabel(QStringLiteral("štítek"), &window);
  window.register_log_panel(label);
  window.append_log_line(QStringLiteral("x"));
  EXPECT_EQ(label->text(), QStringLiteral("štítek"));
}

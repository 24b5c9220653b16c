#include "launcher/launcher_window.h"
#include "gui/message_box.h"
#include "launcher/launcher_items.h"
#include "launcher/text_file.h"
#include "runtime/launcher_logger.h"
#include "runtime/log_utils.h"
#include "support/installation.h"
#include "support/launcher_parts.h"
#include "support/widget_part.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

using gui::BoxKind;
using gui::MessageBox;
using launcher::Json;
using launcher::LauncherQt;
using test_support::part;
using test_support::read_file;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
namespace parts = test_support::launcher_parts;

namespace {

// A temporary installation whose executable is the fixture program, with a
// launcher configuration listing fixture tasks and the shipped templates.
class LauncherWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageBox::take_records();
    inst_ = std::make_unique<TestInstallation>();
    inst_->use_fixture_program({"ask_customer", "ask_without_line_end", "progress_then_wait", "line_kinds",
                                "ignore_terminate", "fail", "flood", "ask_twice"});
    write_file(data("Technik/config.json"), "{}\n");
    config_ = Json::parse(R"({"app": {"title": "Tarvo – Launcher"}, "groups": [
      {"name": "Úlohy", "items": [
        {"name": "Zeptej se", "path": "ask_customer", "description": "Zeptá se na číslo."},
        {"name": "Bez konce řádku", "path": "ask_without_line_end"},
        {"name": "Průběh", "path": "progress_then_wait"},
        {"name": "Druhy řádků", "path": "line_kinds"},
        {"name": "Neposlušný", "path": "ignore_terminate"},
        {"name": "Selže", "path": "fail"},
        {"name": "Dvě otázky", "path": "ask_twice"}]},
      {"name": "Config", "items": [
        {"name": "sms.txt", "type": "file", "path": "sms_template", "description": "  Šablona SMS.  "},
        {"name": "regex.json", "type": "file", "path": "regex_config"}]}]})");
  }

  void TearDown() override {
    // The window goes first, while the files it works with still exist in the installation.
    window_.reset();
    inst_.reset();
  }

  fs::path data(const std::string& rel) const { return inst_->default_data_root() / rel; }
  // In the system's own separators, as the window shows paths.
  fs::path root(const std::string& rel) const { return (inst_->root() / rel).make_preferred(); }
  std::string log_file() const { return read_file(data("Logs/log.txt")); }
  // The console inserts a burst of lines when the event loop next turns.
  std::string console() const {
    QCoreApplication::processEvents();
    return log_view()->toPlainText().toStdString();
  }

  // Saves config_ and then builds the window, so later edits of config_ do not reach it.
  // Visibility checks and clicks need a window on screen, hence the wait for exposure. The check
  // is an EXPECT because the fatal ASSERT macros work only in functions that return void.
  LauncherQt& open_window() {
    write_file(root("_ours/Config/launcher_config.json"), config_.dump());
    window_ = std::make_unique<LauncherQt>();
    window_->resize(1200, 800);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }

  // The window's parts, found by name as a click or a screenshot finds them.
  launcher::ItemList& items() const { return parts::item_list(*window_); }
  launcher::TaskRunner& runner() const { return parts::runner(*window_); }
  ui_material3::M3LogConsole* log_view() const { return parts::log_view(*window_); }
  ui_material3::M3Button* button(const char* name) const { return parts::button(*window_, name); }
  QPlainTextEdit* editor() const { return parts::file_editor(*window_); }
  // The technician sees no editor while none is made, or while it is hidden.
  bool editor_visible() const {
    const auto* made = window_->findChild<QPlainTextEdit*>(QStringLiteral("fileEditor"));
    return made != nullptr && made->isVisible();
  }
  launcher::EditorPane& editor_pane() const { return parts::editor_pane(*window_); }
  ui_material3::M3Card* description_card() const { return parts::description_card(*window_); }
  ui_material3::M3Card* log_card() const { return parts::log_card(*window_); }

  // The first row of the list showing this name.
  int row(const QString& text) const {
    const int found = parts::row_named(*window_, text);
    if (found < 0) ADD_FAILURE() << "no item " << text.toStdString();
    return found;
  }

  // Where a row is, brought into view first, as a technician would scroll to it.
  QPoint spot(int r) const {
    items().keep_in_view(r);
    return items().item_rect(r).center();
  }

  // The tooltip as the technician sees it: asked for by a tooltip event.
  std::string tooltip(const QString& text) const {
    const int r = row(text);
    QWidget* viewport = items().viewport();
    const QPoint at = spot(r);
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &help);
    return items().tooltip_of(r).toStdString();
  }

  void click_row(int r) { QTest::mouseClick(items().viewport(), Qt::LeftButton, {}, spot(r)); }
  void click_item(const QString& text) { click_row(row(text)); }
  // The list has the keyboard, on this row.
  bool list_focused_on(const QString& text) const {
    return QApplication::focusWidget() == &items() && items().selected_row() == row(text);
  }

  void start(const QString& item) {
    click_item(item);
    QTest::mouseClick(button("runItem"), Qt::LeftButton);
  }

  bool wait_idle(int ms = 10000) {
    return QTest::qWaitFor([&] { return runner().finalised() && !runner().child_running(); }, ms);
  }

  // The condition is evaluated repeatedly until it holds or the time runs out, so it must be
  // harmless to repeat. A timeout only returns false; the caller has to assert the result.
  static bool wait_for(const std::function<bool()>& condition, int ms = 10000) {
    return QTest::qWaitFor(condition, ms);
  }

  std::unique_ptr<TestInstallation> inst_;
  Json config_;
  // Declared after inst_, so it would be destroyed before the installation even without the
  // explicit order in TearDown.
  std::unique_ptr<LauncherQt> window_;
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search resumes one byte after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(LauncherWindowTest, ConstructionLogsTheStartLinesAndIsIdle) {
  LauncherQt& w = open_window();
  EXPECT_EQ(w.windowTitle().toStdString(), "Tarvo – Launcher");
  const std::string text = console();
  EXPECT_THAT(text, HasSubstr("Logger initialized for launcher_app"));
  EXPECT_THAT(text, HasSubstr("[SYS] 🚀 Launcher start"));
  EXPECT_THAT(text, HasSubstr("[SYS] 📍 CWD: "));
  EXPECT_EQ(count_of(text, "[SYS] " + std::string(46, '=') + "\n"), 2u);
  // The start-up update check may still hold the status line for a moment.
  EXPECT_TRUE(wait_for([&] { return w.status_bar()->status_label()->text() == QStringLiteral("Stav: připraveno"); }))
      << w.status_bar()->status_label()->text().toStdString();
  EXPECT_FALSE(button("stopTask")->isEnabled());
  EXPECT_FALSE(part<QLineEdit>(w, "taskInput")->isEnabled());
  EXPECT_FALSE(editor_visible());
  EXPECT_TRUE(part<QWidget>(w, "descriptionFiller")->isVisible());
  EXPECT_EQ(part<QLabel>(w, "itemDescription")->text().toStdString(), "Vyber položku vlevo…");
  EXPECT_EQ(description_card()->maximumHeight(), 260);
  // Status bar: the log toggle, then the two buttons of the launcher.
  EXPECT_EQ(button("versionUpdate")->text().toStdString(), "Verze / Update");
  EXPECT_EQ(button("serviceSettings")->text().toStdString(), "Služby");
}

TEST_F(LauncherWindowTest, ItemListGroupsButtonsAndTooltips) {
  open_window();
  std::vector<std::string> texts;
  for (int r = 0; r < items().count(); ++r) texts.push_back(items().name_at(r).toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"Zeptej se", "Bez konce řádku", "Průběh", "Druhy řádků", "Neposlušný",
                                             "Selže", "Dvě otázky", "sms.txt", "sms_socket.txt", "regex.json"}));
  EXPECT_EQ(tooltip("Zeptej se"), "Task ID: ask_customer");
  EXPECT_EQ(tooltip("sms.txt"), root("_ours/Sablony/sms.txt").string());
  EXPECT_GE(items().item_rect(row("Zeptej se")).height(), 36);
  // Headings are not rows: the keyboard and the pointer pass them by.
  EXPECT_EQ(items().model()->rowCount(), items().count() + 2);
}

TEST_F(LauncherWindowTest, SelectingScriptAndFileItems) {
  LauncherQt& w = open_window();
  click_item("Zeptej se");
  EXPECT_EQ(part<QLabel>(w, "itemDescription")->text().toStdString(), "Zeptá se na číslo.");
  EXPECT_EQ(button("runItem")->text().toStdString(), "Spustit");
  EXPECT_EQ(part<QLabel>(w, "runningLabel")->text().toStdString(), "Vybráno: Zeptej se");
  EXPECT_FALSE(editor_visible());

  click_item("sms.txt");
  EXPECT_EQ(part<QLabel>(w, "itemDescription")->text().toStdString(), "Šablona SMS.");
  EXPECT_EQ(button("runItem")->text().toStdString(), "Otevřít");
  EXPECT_EQ(part<QLabel>(w, "runningLabel")->text().toStdString(), "Soubor: sms.txt");
  EXPECT_TRUE(editor()->isVisible());
  EXPECT_TRUE(button("saveFile")->isEnabled());
  EXPECT_FALSE(part<QWidget>(w, "descriptionFiller")->isVisible());
  EXPECT_EQ(description_card()->maximumHeight(), QWIDGETSIZE_MAX);
  EXPECT_EQ(editor()->toPlainText().toStdString(),
            launcher::decode_text_file(read_file(root("_ours/Sablony/sms.txt"))).text);
  EXPECT_THAT(console(), HasSubstr("[SYS] 📄 Otevřen soubor v editoru: " + root("_ours/Sablony/sms.txt").string()));

  click_item("Průběh");
  EXPECT_FALSE(editor()->isVisible());
  EXPECT_FALSE(button("saveFile")->isEnabled());
  EXPECT_TRUE(part<QWidget>(w, "descriptionFiller")->isVisible());
  EXPECT_EQ(description_card()->maximumHeight(), 260);
  EXPECT_EQ(part<QLabel>(w, "itemDescription")->text().toStdString(), "Bez popisu.");
  EXPECT_TRUE(MessageBox::take_records().empty());
}

TEST_F(LauncherWindowTest, OpenInNotepadIsForFilesAndUnsavedEditsAreMarked) {
  LauncherQt& w = open_window();
  EXPECT_FALSE(part<ui_material3::M3Button>(w, "openExternal")->isVisible());
  click_item("Zeptej se");
  EXPECT_FALSE(part<ui_material3::M3Button>(w, "openExternal")->isVisible()) << "offered for a task";
  click_item("sms.txt");
  EXPECT_TRUE(part<ui_material3::M3Button>(w, "openExternal")->isVisible());
  EXPECT_EQ(part<QLabel>(w, "runningLabel")->text().toStdString(), "Soubor: sms.txt");
  editor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor(), QStringLiteral("x"));
  EXPECT_EQ(part<QLabel>(w, "runningLabel")->text().toStdString(), "Soubor: sms.txt *");
  editor_pane().save();
  EXPECT_EQ(part<QLabel>(w, "runningLabel")->text().toStdString(), "Soubor: sms.txt");
  QTest::keyClicks(editor(), QStringLiteral("y"));
  EXPECT_EQ(part<QLabel>(w, "runningLabel")->text().toStdString(), "Soubor: sms.txt *");
  MessageBox::queue_answer(QMessageBox::Yes);
  editor_pane().reload();
  ASSERT_EQ(MessageBox::take_records().size(), 1u);  // the question before dropping the edit
  EXPECT_EQ(part<QLabel>(w, "runningLabel")->text().toStdString(), "Soubor: sms.txt");
}

TEST_F(LauncherWindowTest, MissingSocketTemplateKeepsTheItemAndReportsOnSelection) {
  fs::remove(root("_ours/Sablony/sms_socket.txt"));
  LauncherQt& w = open_window();
  click_item("sms_socket.txt");
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::critical);
  EXPECT_EQ(boxes[0].title.toStdString(), "Chyba");
  EXPECT_EQ(boxes[0].text.toStdString(), "Soubor neexistuje:\n" + root("_ours/Sablony/sms_socket.txt").string());
  EXPECT_FALSE(editor()->isVisible());
  EXPECT_EQ(part<QLabel>(w, "runningLabel")->text().toStdString(), "Soubor: sms_socket.txt");
}

TEST_F(LauncherWindowTest, RegistryWithoutSocketKeyStillBuildsTheList) {
  Json registry = Json::parse(read_file(inst_->registry_path()));
  registry.erase("sms_socket_template");
  write_file(inst_->registry_path(), registry.dump());
  open_window();
  EXPECT_THAT(tooltip("sms_socket.txt"), HasSubstr("chybí klíč 'sms_socket_template'"));
  click_item("sms_socket.txt");
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.toStdString(),
            "Soubor neexistuje:\n❌ V souboru 'cesty.json' chybí klíč "
            "'sms_socket_template'. Očekávaný soubor: " +
                inst_->registry_path().string());
  EXPECT_FALSE(editor_visible());
  // The window is still usable afterwards.
  click_item("sms.txt");
  EXPECT_TRUE(editor()->isVisible());
}

TEST_F(LauncherWindowTest, LogPanelToggleSetsTheSplitter) {
  config_["ui"] = Json{{"log_visible", false}};
  LauncherQt& w = open_window();
  EXPECT_FALSE(log_card()->isVisible());
  EXPECT_FALSE(w.log_toggle()->isChecked());
  QTest::qWait(50);
  const QList<int> hidden = part<QSplitter>(w, "mainSplitter")->sizes();
  EXPECT_EQ(hidden.value(1), 0);
  const int total = std::max(1, hidden.value(0) + hidden.value(1));

  QTest::mouseClick(w.log_toggle(), Qt::LeftButton);
  EXPECT_TRUE(log_card()->isVisible());
  EXPECT_TRUE(w.configuration()["ui"]["log_visible"].get<bool>());
  const int top = std::max(180, static_cast<int>(total * 0.3));
  const QList<int> shown = part<QSplitter>(w, "mainSplitter")->sizes();
  EXPECT_EQ(shown.value(0), top);
  EXPECT_EQ(shown.value(1), std::max(220, total - top));

  QTest::mouseClick(w.log_toggle(), Qt::LeftButton);
  EXPECT_FALSE(log_card()->isVisible());
  EXPECT_FALSE(w.configuration()["ui"]["log_visible"].get<bool>());
}

TEST_F(LauncherWindowTest, DebugModeChecksTheServerPath) {
  test_support::ScopedEnv env;
  // Set before the window is built, because the check runs during construction: the log is read
  // right after open_window, with no wait.
  env.set("TARVO_LAUNCHER_DEBUG", "Yes");
  config_["server_path"] = "\\\\srv\\MontÃ¡Å¾";
  open_window();
  const std::string log = log_file();
  EXPECT_THAT(log, HasSubstr("[launcher_app] [STEP] [DEBUG] server_path: \\\\srv\\MontÃ¡Å¾"));
  EXPECT_THAT(log, HasSubstr("[launcher_app] [ERROR] ❌ Encoding warning: server_path obsahuje znaky"));
}

TEST_F(LauncherWindowTest, DebugModeOffLogsNothingAboutTheServerPath) {
  test_support::ScopedEnv env;
  // Given a value that does not count as yes instead of being left alone, so that the environment
  // of the test run cannot switch debug mode on.
  env.set("TARVO_LAUNCHER_DEBUG", "2");
  open_window();
  EXPECT_THAT(log_file(), Not(HasSubstr("server_path")));
}

TEST_F(LauncherWindowTest, RunWithoutSelectionAsksForOne) {
  open_window();
  QTest::mouseClick(button("runItem"), Qt::LeftButton);
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::information);
  EXPECT_EQ(boxes[0].title.toStdString(), "Info");
  EXPECT_EQ(boxes[0].text.toStdString(), "Nejdřív vyber položku vlevo.");
}

TEST_F(LauncherWindowTest, PromptWithoutColonEnablesInputAndTheAnswerReachesTheChild) {
  LauncherQt& w = open_window();
  start("Zeptej se");
  EXPECT_EQ(w.status_bar()->status_label()->text().toStdString(), "Stav: běží");
  EXPECT_EQ(part<QLabel>(w, "runningLabel")->text().toStdString(), "Běží: Zeptej se");
  EXPECT_TRUE(button("stopTask")->isEnabled());
  EXPECT_FALSE(items().isEnabled());
  ASSERT_TRUE(wait_for([&] { return part<QLineEdit>(w, "taskInput")->isEnabled(); })) << console();
  EXPECT_TRUE(part<ui_material3::M3Button>(w, "sendInput")->isEnabled());
  QTest::keyClicks(part<QLineEdit>(w, "taskInput"), QStringLiteral("12345"));
  QTest::keyClick(part<QLineEdit>(w, "taskInput"), Qt::Key_Return);
  EXPECT_TRUE(part<QLineEdit>(w, "taskInput")->text().isEmpty());
  // Closed to typing until the next question (the focus stays in it).
  EXPECT_TRUE(!part<QLineEdit>(w, "taskInput")->isEnabled() || part<QLineEdit>(w, "taskInput")->isReadOnly());
  EXPECT_FALSE(part<ui_material3::M3Button>(w, "sendInput")->isEnabled());
  ASSERT_TRUE(wait_idle());
  const std::string log = log_file();
  EXPECT_THAT(log, HasSubstr("[ask_customer] [STEP] Zadej číslo zákazníka"));
  EXPECT_THAT(log, HasSubstr("[ask_customer] [STEP] [IN] > 12345"));
  EXPECT_THAT(log, HasSubstr("[DEBUG] [IN_WRITE] backend=QProcess bytes=6 flushed=true"));
  EXPECT_THAT(log, HasSubstr("[ask_customer] [STEP] odpověď=12345"));
  EXPECT_THAT(log, HasSubstr("[launcher_app] [STEP] [SYS] ⛔ Proces skončil s kódem: 0"));
  EXPECT_THAT(log, HasSubstr("[SYS] ▶ Spouštím: Zeptej se"));
  EXPECT_THAT(log, HasSubstr("[SYS]    Cesta: " + root("_embedded_tasks/ask_customer.task").string()));
  EXPECT_THAT(log, HasSubstr("[SYS] 🐍 Spouštěcí program: " + inst_->executable().string()));
  EXPECT_THAT(log,
              HasSubstr("[SPAWN] engine=QProcess shell=false creationflags=0x00000000 cwd=" + inst_->root().string() +
                        " cmd=['" + inst_->executable().string() + "', '--run-task', 'ask_customer']"));
  // The start-up update check may still hold the status line for a moment.
  EXPECT_TRUE(wait_for([&] { return w.status_bar()->status_label()->text() == QStringLiteral("Stav: připraveno"); }))
      << w.status_bar()->status_label()->text().toStdString();
  EXPECT_TRUE(part<QLabel>(w, "runningLabel")->text().isEmpty());
  EXPECT_FALSE(button("stopTask")->isEnabled());
  EXPECT_TRUE(items().isEnabled());
}

TEST_F(LauncherWindowTest, QuestionWithoutLineEndStillEnablesInput) {
  LauncherQt& w = open_window();
  start("Bez konce řádku");
  ASSERT_TRUE(wait_for([&] { return part<QLineEdit>(w, "taskInput")->isEnabled(); })) << console();
  part<QLineEdit>(w, "taskInput")->setText(QStringLiteral("a"));
  w.send_input();
  ASSERT_TRUE(wait_idle());
  EXPECT_THAT(log_file(), HasSubstr("[ask_without_line_end] [STEP] odpověď=a"));
}

TEST_F(LauncherWindowTest, ProgressEventsDriveTheTwoLinesAndNeverReachTheLog) {
  LauncherQt& w = open_window();
  start("Průběh");
  ASSERT_TRUE(wait_for([&] {
    return part<QLabel>(w, "progressLine2")->isVisible() && part<QLineEdit>(w, "taskInput")->isEnabled();
  })) << console();
  EXPECT_EQ(part<QLabel>(w, "progressLine1")->text().toStdString(), "⏳ 15. Mirdo | 3/10 |  30.00%");
  EXPECT_EQ(part<QLabel>(w, "progressLine2")->text().toStdString(), "|████████░░░░░░░░░░░░░░░░░░░░|");
  EXPECT_TRUE(part<QLabel>(w, "progressLine1")->isVisible());
  w.send_input();  // an empty answer is a bare line end
  ASSERT_TRUE(wait_idle());
  EXPECT_FALSE(part<QLabel>(w, "progressLine1")->isVisible());
  EXPECT_TRUE(part<QLabel>(w, "progressLine1")->text().isEmpty());
  const std::string log = log_file();
  EXPECT_THAT(log, Not(HasSubstr("@@PROGRESS")));
  EXPECT_THAT(console(), Not(HasSubstr("@@PROGRESS")));
  EXPECT_THAT(log, HasSubstr("[progress_then_wait] [STEP] [IN] > \n"));
  EXPECT_THAT(log, HasSubstr("[progress_then_wait] [STEP] ✅ hotovo"));
}

TEST_F(LauncherWindowTest, LineKindsLevelsAndContexts) {
  open_window();
  start("Druhy řádků");
  ASSERT_TRUE(wait_idle());
  const std::string log = log_file();
  // The level shows in the logged line: an error text is logged as ERROR and a warning as WARN,
  // both under the name of the task.
  EXPECT_THAT(log, HasSubstr("[line_kinds] [ERROR] Chyba: 3 errors found"));
  EXPECT_THAT(log, HasSubstr("[line_kinds] [WARN] Varování: disk skoro plný"));
  EXPECT_THAT(log, HasSubstr("[line_kinds] [STEP] [IN] > ano"));
  EXPECT_THAT(log, HasSubstr("[line_kinds] [STEP] ✅ vše v pořádku"));
  // The error channel is read on its own: its line comes under whichever
  // context is active when it arrives, but always as an error.
  EXPECT_THAT(log, HasSubstr("[ERROR] ✅ na chybovém kanálu"));
  // The marker that switches the context is consumed and not logged. Lines after it carry the new
  // name, jin_kol_2, in place of line_kinds.
  EXPECT_THAT(log, Not(HasSubstr("@@LOG_CONTEXT@@")));
  EXPECT_THAT(log, HasSubstr("[jin_kol_2] [STEP] po přepnutí kontextu"));
  EXPECT_THAT(log, HasSubstr("[jin_kol_2] [STEP] okno\n"));
  // The three bytes are U+FFFD in UTF-8, the character that replaces a byte which cannot be
  // decoded. The rest of the line must survive around it.
  EXPECT_THAT(log, HasSubstr("[jin_kol_2] [STEP] bad-\xEF\xBF\xBD-byte\n"));
  EXPECT_THAT(log, HasSubstr("[launcher_app] [STEP] [SYS] ⛔ Proces skončil s kódem: 0"));
  EXPECT_THAT(log, Not(HasSubstr("[jin_kol_2] [STEP] \n")));
}

// A failed task leaves two traces: its own message at error level under its name, and the exit
// line with code 1.
TEST_F(LauncherWindowTest, FailingTaskLogsItsErrorChannelAndStatus) {
  open_window();
  start("Selže");
  ASSERT_TRUE(wait_idle());
  const std::string log = log_file();
  EXPECT_THAT(log, HasSubstr("[fail] [ERROR] ❌ Task 'fail' skončil chybou: Něco se pokazilo"));
  EXPECT_THAT(log, HasSubstr("⛔ Proces skončil s kódem: 1"));
}

TEST_F(LauncherWindowTest, TaskIgnoringTerminateIsKilledAndFinalisedOnce) {
  LauncherQt& w = open_window();
  QSignalSpy finalised(&runner(), &launcher::TaskRunner::run_finalised);
  start("Neposlušný");
  ASSERT_TRUE(wait_for([&] { return console().find("ignoruji terminate") != std::string::npos; })) << console();
  QElapsedTimer timer;
  timer.start();
  QTest::mouseClick(button("stopTask"), Qt::LeftButton);
  // The click returns at once: the wait for the child is a timer.
  const qint64 click_ms = timer.elapsed();
  EXPECT_LT(click_ms, 1000);
  EXPECT_THAT(log_file(), Not(HasSubstr("Nezastavil se")));
  // A second request while the first waits sends nothing more.
  w.stop_running();
  ASSERT_TRUE(wait_idle());
  const qint64 stop_ms = timer.elapsed();
  QTest::qWait(200);
  EXPECT_GE(stop_ms, 1900) << "killed only when the stop time is up";
  EXPECT_EQ(finalised.count(), 1);
  const std::string log = log_file();
  EXPECT_EQ(count_of(log, "[launcher_app] [WARN] 🛑 Posílám terminate()…"), 1u);
  EXPECT_EQ(count_of(log, "[launcher_app] [WARN] ⚠️ Nezastavil se, dávám kill()…"), 1u);
  EXPECT_THAT(log, HasSubstr("[WARN] ⚠️ QProcess error (Crashed)"));
  EXPECT_LE(count_of(log, "⛔ Proces skončil"), 1u);
  // The start-up update check may still hold the status line for a moment.
  EXPECT_TRUE(wait_for([&] { return w.status_bar()->status_label()->text() == QStringLiteral("Stav: připraveno"); }))
      << w.status_bar()->status_label()->text().toStdString();
}

// A task that listens for the Stop (as the copy task does) gets it, and ends
// by itself with its own status before the kill is due.
TEST_F(LauncherWindowTest, TaskTakingTheStopEndsByItselfWithItsOwnStatus) {
  inst_->use_fixture_program({"take_stop"});
  config_["groups"][0]["items"].push_back({{"name", "Poslušný"}, {"path", "take_stop"}});
  LauncherQt& w = open_window();
  start("Poslušný");
  ASSERT_TRUE(wait_for([&] { return console().find("čekám na Zastavit") != std::string::npos; })) << console();
  QTest::mouseClick(button("stopTask"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  QTest::qWait(200);
  const std::string log = log_file();
  std::size_t at = 0;
  for (const char* line :
       {"[launcher_app] [WARN] 🛑 Posílám terminate()…", "[take_stop] [STEP] Zastavit přišel, končím sám",
        "[launcher_app] [STEP] [SYS] ⛔ Proces skončil s kódem: 0",
        "[launcher_app] [WARN] ⏹ Zastaveno uživatelem."}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << log;
  }
  EXPECT_THAT(log, Not(HasSubstr("Nezastavil se")));
  EXPECT_THAT(log, Not(HasSubstr("QProcess error")));
  EXPECT_EQ(items().run_state(row(QStringLiteral("Poslušný"))).toStdString(), "stopped");
  EXPECT_TRUE(wait_for([&] { return w.status_bar()->status_label()->text() == QStringLiteral("Stav: připraveno"); }));
}

TEST_F(LauncherWindowTest, SecondStartIsRefusedWhileOneRuns) {
  LauncherQt& w = open_window();
  start("Zeptej se");
  ASSERT_TRUE(wait_for([&] { return part<QLineEdit>(w, "taskInput")->isEnabled(); }));
  // "Spustit" is closed while a task runs; a start that comes another way
  // (F5 is tied to the button) still meets the refusal.
  EXPECT_FALSE(button("runItem")->isEnabled());
  w.run_current();
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::warning);
  EXPECT_EQ(boxes[0].title.toStdString(), "Běží");
  EXPECT_EQ(boxes[0].text.toStdString(), "Už běží jeden proces. Nejdřív ho zastav.");
  EXPECT_EQ(count_of(log_file(), "▶ Spouštím"), 1u);
  part<QLineEdit>(w, "taskInput")->setText(QStringLiteral("1"));
  w.send_input();
  ASSERT_TRUE(wait_idle());
}

// What moves under the technician's hand when a task starts and ends: the
// log, the list, the focus and the run button.
class HandsTest : public LauncherWindowTest {
 protected:
  LauncherQt& open_active_window() {
    LauncherQt& w = open_window();
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    return w;
  }
  // Older lines, with the view scrolled up to the first of them.
  void scroll_log_up() {
    for (int i = 0; i < 400; ++i) log_view()->append_line(QStringLiteral("starší řádek %1").arg(i));
    log_view()->flush_pending();
    log_view()->verticalScrollBar()->setValue(0);
    ASSERT_FALSE(log_view()->auto_scroll());
  }
  bool log_at_newest() const {
    const QScrollBar* bar = log_view()->verticalScrollBar();
    return log_view()->auto_scroll() && bar->value() == bar->maximum();
  }
  QWidget* focused() const { return QApplication::focusWidget(); }
};

TEST_F(HandsTest, StartedWhileScrolledUpTheQuestionIsInViewAndAnswersKeepTheFocus) {
  LauncherQt& w = open_active_window();
  scroll_log_up();
  start("Dvě otázky");
  EXPECT_FALSE(button("runItem")->isEnabled()) << "Spustit stays open while the task runs";
  ASSERT_TRUE(wait_for(
      [&] { return part<QLineEdit>(w, "taskInput")->isEnabled() && !part<QLineEdit>(w, "taskInput")->isReadOnly(); }));
  EXPECT_THAT(console(), HasSubstr("Zadej číslo zákazníka"));
  EXPECT_TRUE(wait_for([&] { return log_at_newest(); }, 3000)) << "the question is below the view";
  EXPECT_EQ(focused(), part<QLineEdit>(w, "taskInput"));

  QTest::keyClicks(part<QLineEdit>(w, "taskInput"), QStringLiteral("42"));
  QTest::keyClick(part<QLineEdit>(w, "taskInput"), Qt::Key_Return);
  // Between the answer and the next question: still in the line, closed.
  EXPECT_EQ(focused(), part<QLineEdit>(w, "taskInput"));
  EXPECT_FALSE(part<ui_material3::M3Button>(w, "sendInput")->isEnabled());
  EXPECT_EQ(part<QLineEdit>(w, "taskInput")->placeholderText().toStdString(), "Úloha zatím na nic nečeká…");
  QTest::keyClicks(part<QLineEdit>(w, "taskInput"), QStringLiteral("x"));
  EXPECT_EQ(part<QLineEdit>(w, "taskInput")->text().toStdString(), "");
  ASSERT_TRUE(wait_for([&] { return console().find("Zadej datum:") != std::string::npos; }));
  ASSERT_TRUE(wait_for(
      [&] { return !part<QLineEdit>(w, "taskInput")->isReadOnly() && part<QLineEdit>(w, "taskInput")->isEnabled(); }));
  EXPECT_EQ(focused(), part<QLineEdit>(w, "taskInput"));
  QTest::keyClicks(part<QLineEdit>(w, "taskInput"), QStringLiteral("3.1."));
  QTest::keyClick(part<QLineEdit>(w, "taskInput"), Qt::Key_Return);
  ASSERT_TRUE(wait_idle());
  EXPECT_THAT(console(), HasSubstr("odpovědi=42,3.1."));
  EXPECT_TRUE(button("runItem")->isEnabled());
  EXPECT_FALSE(part<QLineEdit>(w, "taskInput")->isEnabled());
  EXPECT_TRUE(list_focused_on(QStringLiteral("Dvě otázky")));
}

TEST_F(HandsTest, AfterStopTheFocusIsOnTheItemAndSpaceClearsNothing) {
  open_active_window();
  start("Průběh");
  ASSERT_TRUE(wait_for([&] { return console().find("stiskni Enter") != std::string::npos; }));
  QTest::mouseClick(button("stopTask"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(list_focused_on(QStringLiteral("Průběh")));
  EXPECT_NE(focused(), button("clearLog"));
  const std::string before = console();
  ASSERT_THAT(before, HasSubstr("⏹ Zastaveno uživatelem."));
  QTest::keyClick(focused(), Qt::Key_Space);
  // Space on the item selects it again; the log keeps every line.
  EXPECT_THAT(console(), HasSubstr("⏹ Zastaveno uživatelem."));
  EXPECT_TRUE(button("runItem")->isEnabled());
}

TEST_F(HandsTest, TheListKeepsItsPlaceAndTheRunningItemStaysInView) {
  Json& tasks = config_["groups"][0]["items"];
  for (int i = 1; i <= 30; ++i) {
    tasks.push_back({{"name", "Další " + std::to_string(i)}, {"path", "line_kinds"}});
  }
  open_active_window();
  const int middle = row(QStringLiteral("Další 15"));
  launcher::ItemList& area = items();
  QScrollBar* bar = area.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the list must be longer than its view";
  area.keep_in_view(middle);
  const int place = bar->value();
  ASSERT_GT(place, 0);
  ASSERT_LT(place, bar->maximum());
  click_row(middle);
  QTest::mouseClick(button("runItem"), Qt::LeftButton);
  ASSERT_TRUE(wait_for([&] { return !button("stopTask")->isEnabled() || runner().child_running(); }));
  EXPECT_EQ(bar->value(), place) << "the list moved when the task started";
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(bar->value(), place) << "the list moved when the task ended";
  EXPECT_TRUE(area.viewport()->rect().contains(area.item_rect(middle).center()));
  EXPECT_TRUE(list_focused_on(QStringLiteral("Další 15")));
}

TEST_F(LauncherWindowTest, StopAndInputWhileIdleOnlyLog) {
  LauncherQt& w = open_window();
  w.stop_running();
  part<QLineEdit>(w, "taskInput")->setEnabled(true);
  part<QLineEdit>(w, "taskInput")->setText(QStringLiteral("ztracený vstup"));
  w.send_input();
  const std::string log = log_file();
  EXPECT_THAT(log, HasSubstr("[launcher_app] [WARN] ℹ️ Není co zastavovat."));
  EXPECT_THAT(log, HasSubstr("[launcher_app] [WARN] ℹ️ Nelze poslat vstup: proces neběží."));
  EXPECT_EQ(part<QLineEdit>(w, "taskInput")->text().toStdString(), "ztracený vstup");
  EXPECT_FALSE(part<QLabel>(w, "progressLine1")->isVisible());
}

TEST_F(LauncherWindowTest, FileWithoutTaskIdIsRefusedAndTheWindowStaysIdle) {
  inst_->patch_registry(
      R"({"scripts": {"ask_customer": {"task_id": "ask_customer", "entry_module": "fixtures.ask_customer"},
    "skupina": {"vnoreny": {"source_path": "_ours/Skripty/vnoreny.task"}}}})");
  write_file(root("_ours/Skripty/vnoreny.task"), "");
  config_["groups"][0]["items"].push_back(Json{{"name", "Vnořený"}, {"path", "skupina.vnoreny"}});
  LauncherQt& w = open_window();
  start("Vnořený");
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title.toStdString(), "Chyba");
  EXPECT_THAT(boxes[0].text.toStdString(), HasSubstr(root("_ours/Skripty/vnoreny.task").string()));
  EXPECT_TRUE(runner().finalised());
  EXPECT_FALSE(button("stopTask")->isEnabled());
  EXPECT_TRUE(items().isEnabled());
  // The start-up update check may still hold the status line for a moment.
  EXPECT_TRUE(wait_for([&] { return w.status_bar()->status_label()->text() == QStringLiteral("Stav: připraveno"); }))
      << w.status_bar()->status_label()->text().toStdString();
  EXPECT_THAT(log_file(), Not(HasSubstr("▶ Spouštím")));
}

TEST_F(LauncherWindowTest, MissingScriptIsRefused) {
  inst_->patch_registry(
      R"({"scripts": {"ask_customer": {"task_id": "ask_customer", "entry_module": "fixtures.ask_customer"},
    "skupina": {"ztraceny": {"source_path": "_ours/Skripty/ztraceny.task"}}}})");
  config_["groups"][0]["items"].push_back(Json{{"name", "Ztracený"}, {"path", "skupina.ztraceny"}});
  open_window();
  start("Ztracený");
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::critical);
  EXPECT_EQ(boxes[0].title.toStdString(), "Chyba");
  EXPECT_EQ(boxes[0].text.toStdString(), "Skript neexistuje:\n" + root("_ours/Skripty/ztraceny.task").string());
  EXPECT_TRUE(runner().finalised());
  EXPECT_THAT(log_file(), Not(HasSubstr("▶ Spouštím")));
}

TEST_F(LauncherWindowTest, FloodOfLinesIsLoggedWholeInOrderBeforeTheExitLine) {
  test_support::ScopedEnv env;
  // Set before the task starts, because a child process inherits the environment its parent has at
  // that moment.
  env.set("FIXTURE_FLOOD_LINES", "30000");
  config_["groups"][0]["items"].push_back(Json{{"name", "Záplava"}, {"path", "flood"}});
  open_window();
  start("Záplava");
  ASSERT_TRUE(wait_idle(60000));
  std::istringstream lines(log_file());
  long expected = 1;
  bool exit_after_last = false;
  for (std::string line; std::getline(lines, line);) {
    // Walks the log once with the next expected number. Lines of other origin are skipped; a flood
    // line must carry exactly that number, so the first has to end in "1 z 30000".
    const auto at = line.find("[flood] [STEP] řádek ");
    if (at != std::string::npos) {
      ASSERT_EQ(line.substr(at + std::string("[flood] [STEP] řádek ").size()), std::to_string(expected) + " z 30000")
          << "a line was lost, split or reordered";
      ++expected;
    } else if (line.find("⛔ Proces skončil s kódem: 0") != std::string::npos) {
      // After the last line, number 30000, the counter stands at 30001. An exit line logged any
      // earlier leaves this false.
      exit_after_last = expected == 30001;
    }
  }
  EXPECT_EQ(expected, 30001);
  EXPECT_TRUE(exit_after_last);
  // The console is only asked for the last line; completeness is proved on the log file.
  EXPECT_THAT(console(), HasSubstr("řádek 30000 z 30000"));
}

TEST_F(LauncherWindowTest, ChildThatCannotStartIsReportedWithoutAnExitLine) {
  LauncherQt& w = open_window();
  // The registry still names the task, but the executable to start is gone.
  fs::remove(inst_->executable());
  start("Zeptej se");
  ASSERT_TRUE(wait_idle());
  const std::string log = log_file();
  EXPECT_THAT(log, HasSubstr("[launcher_app] [ERROR] ❌ Nepodařilo se spustit proces."));
  EXPECT_THAT(log, HasSubstr("[launcher_app] [ERROR]    Error: "));
  EXPECT_THAT(log, HasSubstr("[WARN] ⚠️ QProcess error (FailedToStart)"));
  EXPECT_THAT(log, Not(HasSubstr("⛔ Proces skončil")));
  // The start-up update check may still hold the status line for a moment.
  EXPECT_TRUE(wait_for([&] { return w.status_bar()->status_label()->text() == QStringLiteral("Stav: připraveno"); }))
      << w.status_bar()->status_label()->text().toStdString();
  EXPECT_FALSE(button("stopTask")->isEnabled());
  EXPECT_TRUE(items().isEnabled());
}

TEST_F(LauncherWindowTest, SelectedItemIsMarkedAndUnsavedEditsHoldTheSelection) {
  open_window();
  click_item(QStringLiteral("sms.txt"));
  EXPECT_EQ(items().selected_row(), row(QStringLiteral("sms.txt")));
  editor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor(), QStringLiteral(" diky"));
  const QString edited = editor()->toPlainText();

  MessageBox::queue_answer(QMessageBox::No);
  click_item(QStringLiteral("Zeptej se"));
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title.toStdString(), "Neuložené změny");
  EXPECT_EQ((*window_->selected_item())["name"], "sms.txt");
  EXPECT_EQ(items().selected_row(), row(QStringLiteral("sms.txt")));
  EXPECT_EQ(editor()->toPlainText(), edited);
  EXPECT_TRUE(editor_pane().editor_shown());

  MessageBox::queue_answer(QMessageBox::Yes);
  click_item(QStringLiteral("Zeptej se"));
  EXPECT_EQ((*window_->selected_item())["name"], "Zeptej se");
  EXPECT_EQ(items().selected_row(), row(QStringLiteral("Zeptej se")));
}

TEST_F(LauncherWindowTest, ClosingWhileATaskRunsAsksAndNoKeepsItRunning) {
  open_window();
  start(QStringLiteral("Průběh"));
  ASSERT_TRUE(wait_for([&] { return runner().child_running(); }));
  // No answer given: the default is "Ne".
  EXPECT_FALSE(window_->close());
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::question);
  EXPECT_EQ(boxes[0].text.toStdString(), "Pořád běží úloha. Zastavit ji a zavřít okno?");
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(runner().child_running());

  MessageBox::queue_answer(QMessageBox::Yes);
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(wait_idle());
  EXPECT_FALSE(window_->isVisible());
}

// The same task listed in two groups is two rows: choosing the lower one
// selects and marks that row, not the first equal entry above it.
TEST_F(LauncherWindowTest, EqualEntriesInTwoGroupsAreTwoRows) {
  config_["groups"].push_back(
      Json::parse(R"({"name": "Znovu", "items": [{"name": "Druhy řádků", "path": "line_kinds"}]})"));
  open_window();
  std::vector<int> twins;
  for (int r = 0; r < items().count(); ++r) {
    if (items().name_at(r) == QStringLiteral("Druhy řádků")) twins.push_back(r);
  }
  ASSERT_EQ(twins.size(), 2u);

  click_row(twins[1]);
  EXPECT_EQ(items().selected_row(), twins[1]);
  QTest::mouseClick(button("runItem"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(items().run_state(twins[1]).toStdString(), "success");
  EXPECT_EQ(items().run_state(twins[0]).toStdString(), "");
}

// The list is one widget the keyboard moves in: the arrows go from item to
// item over the group headings, Home and End go to the ends, Enter and a
// double click run the chosen task.
TEST_F(LauncherWindowTest, KeysMoveThroughTheItemsAndEnterRuns) {
  LauncherQt& w = open_window();
  launcher::ItemList& list = items();
  click_item(QStringLiteral("Dvě otázky"));  // the last task, above the "Config" heading
  ASSERT_EQ(list.selected_row(), row(QStringLiteral("Dvě otázky")));
  const struct {
    Qt::Key key;
    const char* lands_on;
  } moves[] = {{Qt::Key_Down, "sms.txt"},         {Qt::Key_Up, "Dvě otázky"},  {Qt::Key_End, "regex.json"},
               {Qt::Key_Down, "regex.json"},      {Qt::Key_Home, "Zeptej se"}, {Qt::Key_Up, "Zeptej se"},
               {Qt::Key_Down, "Bez konce řádku"}, {Qt::Key_Down, "Průběh"}};
  for (const auto& move : moves) {
    QTest::keyClick(&list, move.key);
    EXPECT_EQ(list.name_at(list.selected_row()).toStdString(), move.lands_on)
        << QKeySequence(move.key).toString().toStdString();
    ASSERT_TRUE(w.selected_item().has_value());
    EXPECT_EQ(launcher::item_name(*w.selected_item()), move.lands_on);
  }
  QTest::keyClick(&list, Qt::Key_Up);    // "Bez konce řádku"
  QTest::keyClick(&list, Qt::Key_Down);  // "Průběh"
  QTest::keyClick(&list, Qt::Key_Down);  // "Druhy řádků"
  QTest::keyClick(&list, Qt::Key_Return);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(list.run_state(row(QStringLiteral("Druhy řádků"))).toStdString(), "success");

  // A double click as the window system delivers it: a press and a release,
  // then the second press as a double click, then its release.
  const QPoint at = spot(row(QStringLiteral("Selže")));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(list.run_state(row(QStringLiteral("Selže"))).toStdString(), "failure");
}

// Each item shows how its last run in this window went: a mark on its
// button and a line in its tooltip; Stop is logged after the exit lines.
TEST_F(LauncherWindowTest, ItemsShowTheOutcomeOfTheirLastRun) {
  open_window();
  auto state = [&](const char* name) { return items().run_state(row(QString::fromUtf8(name))).toStdString(); };
  EXPECT_EQ(state("Selže"), "");

  start("Druhy řádků");
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(state("Druhy řádků"), "success");
  EXPECT_THAT(tooltip("Druhy řádků"), HasSubstr("\n✅ Poslední běh ("));

  start("Selže");
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(state("Selže"), "failure");
  EXPECT_THAT(tooltip("Selže"), HasSubstr("): chyba, kód 1"));
  EXPECT_EQ(state("Druhy řádků"), "success");

  start("Průběh");
  ASSERT_TRUE(wait_for([&] { return runner().child_running(); }));
  EXPECT_EQ(state("Průběh"), "running");
  EXPECT_THAT(tooltip("Průběh"), HasSubstr("▶ Běží od "));
  ASSERT_TRUE(wait_for([&] { return console().find("stiskni Enter") != std::string::npos; }));
  QTest::mouseClick(button("stopTask"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(state("Průběh"), "stopped");
  EXPECT_THAT(tooltip("Průběh"), HasSubstr("): zastaveno uživatelem"));
  const std::string log = log_file();
  const auto terminate_at = log.rfind("🛑 Posílám terminate()…");
  const auto stopped_at = log.rfind("[WARN] ⏹ Zastaveno uživatelem.");
  ASSERT_NE(stopped_at, std::string::npos) << log;
  EXPECT_GT(stopped_at, terminate_at);
  const auto exit_at = log.rfind("⛔ Proces skončil");
  if (exit_at != std::string::npos && exit_at > terminate_at) {
    EXPECT_GT(stopped_at, exit_at);
  }
  EXPECT_EQ(count_of(log, "⏹ Zastaveno uživatelem."), 1u);
}

// The marks differ by shape, not only by colour: their alpha masks differ
// pairwise. And the outcomes come back after a restart, the running one never.
TEST_F(LauncherWindowTest, RunMarksHaveShapesAndSurviveARestart) {
  open_window();
  // Of the window shown now (items() asks the current one): the restart
  // below replaces it.
  const auto mask = [&](const char* name) {
    const QImage shape = launcher::run_mark_image(items().run_state(row(QString::fromUtf8(name))), Qt::black);
    return shape.isNull() ? QImage() : shape.convertToFormat(QImage::Format_Alpha8);
  };
  EXPECT_TRUE(mask("Selže").isNull());
  start("Druhy řádků");
  ASSERT_TRUE(wait_idle());
  start("Selže");
  ASSERT_TRUE(wait_idle());
  start("Průběh");
  ASSERT_TRUE(wait_for([&] { return console().find("stiskni Enter") != std::string::npos; }));
  const QImage running = mask("Průběh");
  QTest::mouseClick(button("stopTask"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  const std::vector<QImage> shapes = {running, mask("Druhy řádků"), mask("Selže"), mask("Průběh")};
  for (std::size_t a = 0; a < shapes.size(); ++a) {
    ASSERT_FALSE(shapes[a].isNull()) << a;
    for (std::size_t b = a + 1; b < shapes.size(); ++b) EXPECT_NE(shapes[a], shapes[b]) << a << " vs " << b;
  }

  window_.reset();
  open_window();
  EXPECT_EQ(items().run_state(row(QStringLiteral("Druhy řádků"))).toStdString(), "success");
  EXPECT_EQ(items().run_state(row(QStringLiteral("Selže"))).toStdString(), "failure");
  EXPECT_EQ(items().run_state(row(QStringLiteral("Průběh"))).toStdString(), "stopped");
  EXPECT_EQ(items().run_state(row(QStringLiteral("Zeptej se"))).toStdString(), "");
  EXPECT_EQ(mask("Selže"), shapes[2]);
  EXPECT_THAT(tooltip("Selže"), HasSubstr("): chyba, kód 1"));
  EXPECT_THAT(tooltip("Druhy řádků"), HasSubstr("\n✅ Poslední běh ("));

  // A damaged file costs the marks, not the start.
  write_file(launcher::run_marks_path(), "{\"items\": [1, {\"key\": 5}");
  window_.reset();
  open_window();
  EXPECT_EQ(items().run_state(row(QStringLiteral("Selže"))).toStdString(), "");
}

TEST_F(LauncherWindowTest, KeyboardRunsTheSelectedTaskAndSavesTheEditor) {
  LauncherQt& w = open_window();
  click_item(QStringLiteral("Druhy řádků"));
  w.activateWindow();
  QTest::keyClick(&w, Qt::Key_F5);
  ASSERT_TRUE(wait_for([&] { return count_of(log_file(), "▶ Spouštím") == 1u; })) << log_file();
  ASSERT_TRUE(wait_idle());

  click_item(QStringLiteral("sms.txt"));
  editor()->setFocus();
  editor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor(), QStringLiteral("Zdravi technik"));
  QTest::keyClick(editor(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_THAT(read_file(*editor_pane().current_file()), HasSubstr("Zdravi technik"));
  EXPECT_FALSE(editor_pane().has_unsaved_edits());
}

// Esc closes the log's find bar from wherever the focus is in the window,
// leaves the focus where it was, and does nothing else: not while the bar is
// closed, and not in a dialog of the window's, which keeps Esc for itself.
TEST_F(LauncherWindowTest, EscClosesTheFindBarFromAnywhereInTheWindowAndNothingElse) {
  LauncherQt& w = open_window();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  ui_material3::M3LogFindBar* bar = log_view()->find_bar();
  click_item(QStringLiteral("sms.txt"));
  ASSERT_TRUE(editor()->isVisible());
  const QString edited = editor()->toPlainText();
  part<QLineEdit>(w, "taskInput")->setEnabled(true);  // as while a task waits for an answer
  part<QLineEdit>(w, "taskInput")->setText(QStringLiteral("777 123 456"));

  struct Place {
    const char* what;
    QWidget* widget;
  };
  for (const Place& place : {Place{"the find field", bar->field()}, Place{"the editor", editor()},
                             Place{"the input line", part<QLineEdit>(w, "taskInput")}, Place{"the item list", &items()},
                             Place{"the log", log_view()}}) {
    SCOPED_TRACE(place.what);
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    bar->field()->setText(QStringLiteral("Launcher"));
    place.widget->setFocus();
    ASSERT_TRUE(place.widget->hasFocus());
    QTest::keyClick(place.widget, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(log_view()->extraSelections().isEmpty());
    // The focus leaves only the bar that went away.
    QWidget* const focus_after = place.widget == bar->field() ? static_cast<QWidget*>(log_view()) : place.widget;
    EXPECT_TRUE(focus_after->hasFocus());
  }

  // The bar closed: Esc in the input line or the editor changes nothing.
  for (QWidget* widget : {static_cast<QWidget*>(part<QLineEdit>(w, "taskInput")), static_cast<QWidget*>(editor())}) {
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Escape);
  }
  EXPECT_EQ(part<QLineEdit>(w, "taskInput")->text(), QStringLiteral("777 123 456"));
  EXPECT_EQ(editor()->toPlainText(), edited);
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(bar->isVisible());

  // A dialog of the window: Esc is the dialog's, the open bar stays.
  QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(bar->isVisible());
  QDialog dialog(&w);
  auto* field = new QLineEdit(&dialog);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The offscreen platform does not move activation to a new window itself.
  QApplication::setActiveWindow(&dialog);
  ASSERT_EQ(QApplication::activeWindow(), &dialog);
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(w.isVisible());
}

// The keys a technician can use instead of the buttons are named in the
// buttons' tooltips.
TEST_F(LauncherWindowTest, ShortcutsAreNamedInTheButtonsTooltips) {
  LauncherQt& w = open_window();
  // The editor pane is built when a file is first opened; back on a task,
  // the run button reads "Spustit" again.
  click_item("sms.txt");
  click_item("Zeptej se");
  const struct {
    const char* button;
    std::vector<const char*> keys;
  } cases[] = {{"Spustit", {"F5", "Ctrl+Enter"}}, {"Uložit soubor", {"Ctrl+S"}}, {"Log", {"Ctrl+F"}}};
  for (const auto& c : cases) {
    QPushButton* found = nullptr;
    for (QPushButton* button : w.findChildren<QPushButton*>()) {
      if (button->text() == QString::fromUtf8(c.button)) found = button;
    }
    ASSERT_NE(found, nullptr) << c.button;
    for (const char* key : c.keys) EXPECT_TRUE(found->toolTip().contains(QLatin1String(key))) << c.button << " " << key;
  }
}

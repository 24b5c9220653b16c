// The launcher window's update check offscreen, against a real HTTPS update
// server on 127.0.0.1: the start-up check after the first show, each outcome
// in the log, the status bar and the update panel, the follow-up that runs
// once, the debug checks and a check refused while another runs.

#include "fake_services/fake_https_server.h"
#include "gui/message_box.h"
#include "launcher/launcher_window.h"
#include "launcher/update/update_controller.h"
#include "launcher/update/update_installer.h"
#include "launcher/update/version_dialog.h"
#include "runtime/launcher_logger.h"
#include "runtime/log_utils.h"
#include "runtime/runtime_roots.h"
#include "support/contrast.h"
#include "support/installation.h"
#include "support/launcher_parts.h"
#include "support/linked_services.h"
#include "support/widget_part.h"
#include "ui_material3/apply.h"
#include "unit/update/signing_key.h"
#include "unit/update/zip_builder.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using fake_services::FakeHttpsServer;
using fake_services::FakeResponse;
using launcher::Json;
using launcher::LauncherQt;
using launcher::UpdateController;
using launcher::UpdatePanel;
using test_support::part;
using test_support::read_file;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
namespace parts = test_support::launcher_parts;
namespace fs = std::filesystem;

namespace {

// The version dialog's buttons of debug mode, or null where there are none.
ui_material3::M3Button* debug_button(const launcher::VersionDialog& dialog, const char* name) {
  return dialog.findChild<ui_material3::M3Button*>(QString::fromUtf8(name));
}

// Drives a real launcher window through the whole update path, from the question to the server
// over download, checks and unpacking to the start of the helper script. One fixture owns the
// server, the installation, the window and the signal spies; a second one builds on it, serves a
// package and keeps the installer from ending the test process. A test sets version.txt, the
// configuration and the server's answer first and opens the window afterwards, because showing it
// sets off the first check. Results arrive through the Qt event loop, so the tests wait for a
// signal or a state before they look at texts.
const char* const CHECK_PATH = "/updates/api/check-update";

// The package address and the digest of 64 times b have the right form but belong to no package,
// so this answer suits tests that stop before the download. The notes hold three line breaks in a
// row, which the panel is expected to cut down to one blank line.
std::string update_answer(const std::string& latest = "v9.9.9") {
  return R"({"latest_version": ")" + latest + R"(", "update_available": true,
             "download_url": "https://127.0.0.1:1/p.zip", "package_sha256": ")" +
         std::string(64, 'b') + R"(", "release_notes": "Rychlejší start\n\n\nOprava SMS"})";
}

class UpdateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = std::make_unique<TestInstallation>();
    inst_->use_fixture_program({"ask_customer"});
    write_file(inst_->default_data_root() / "Technik/config.json", "{}\n");
    config_ =
        Json::parse(R"({"groups": [{"name": "Úlohy", "items": [{"name": "Zeptej se", "path": "ask_customer"}]}]})");
    config_["app"]["update_api_url"] = server_.url(CHECK_PATH);
  }

  void TearDown() override {
    window_.reset();
    inst_.reset();
  }

  // The lambda keeps its own copy of the response, so the caller's variable may go out of scope.
  // Calling this again changes the answer for later requests, which the loops over cases rely on.
  void answer(FakeResponse response) {
    server_.on("POST", CHECK_PATH, [response](const auto&) { return response; });
  }

  LauncherQt& open_window() {
    write_file(inst_->root() / "_ours/Config/launcher_config.json", config_.dump());
    window_ = std::make_unique<LauncherQt>(Json::object(), nullptr, test_support::linked_network_services());
    follow_ups_ = std::make_unique<QSignalSpy>(&update(), &UpdateController::startup_follow_up);
    installs_ = std::make_unique<QSignalSpy>(&update(), &UpdateController::install_requested);
    if (!keep_installer_) {
      QObject::disconnect(&update(), &UpdateController::install_requested, &installer(), nullptr);
    }
    window_->resize(1200, 800);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }

  // The window's parts, found by name as a click or a screenshot finds them.
  UpdateController& update() const { return parts::update_controller(*window_); }
  launcher::UpdateInstaller& installer() const { return parts::update_installer(*window_); }
  launcher::ItemList& items() const { return parts::item_list(*window_); }
  launcher::TaskRunner& runner() const { return parts::runner(*window_); }
  ui_material3::M3Button* button(const char* name) const { return parts::button(*window_, name); }
  UpdatePanel& panel() { return window_->update_panel(); }
  std::string status() const { return window_->status_bar()->status_label()->text().toStdString(); }
  std::string log_file() const {
    return read_file(log_root_.empty() ? inst_->default_data_root() / "Logs/log.txt" : log_root_ / "Logs/log.txt");
  }

  // last_check() keeps the result of an earlier check, so from the second check on the wait rests
  // on check_running(), which must already be true when start_check() returns.
  bool wait_check_done(int ms = 10000) {
    return QTest::qWaitFor([&] { return update().last_check().has_value() && !update().check_running(); }, ms);
  }

  // Members are built from top to bottom and destroyed in reverse, so the trust in the test
  // certificate is there before the server and outlasts it.
  fake_services::TrustTestCa trust_;
  FakeHttpsServer server_;
  std::unique_ptr<TestInstallation> inst_;
  Json config_;
  std::unique_ptr<LauncherQt> window_;
  std::unique_ptr<QSignalSpy> follow_ups_;
  std::unique_ptr<QSignalSpy> installs_;
  // Set to false before open_window() to look at an update request without downloading anything.
  bool keep_installer_ = true;
  fs::path log_root_;  // the data root whose log the launcher writes, when not the default
};

// The follow-up is the sign that the start-up check is over, which is why the test waits for it
// before reading the log and the request.
TEST_F(UpdateWindowTest, FirstShowChecksOnceAndTheFollowUpRunsOnce) {
  answer(FakeResponse::json(200, R"({"latest_version": "v0.1.0", "update_available": false})"));
  LauncherQt& w = open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return follow_ups_->count() == 1; }, 10000));
  EXPECT_EQ(server_.count("POST", CHECK_PATH), 1u);
  EXPECT_THAT(server_.requests()[0].body, HasSubstr(R"("current_version":"v0.1.0")"));
  const std::string log = log_file();
  EXPECT_THAT(log, HasSubstr("[launcher_app] [STEP] [SYS] 🔎 Local version: v0.1.0"));
  EXPECT_THAT(log, HasSubstr("[launcher_app] [STEP] [SYS] ✅ Update: already latest."));
  EXPECT_EQ(status(), "Mate aktualni verzi.");
  EXPECT_FALSE(panel().isVisible()) << "a start-up check shows the panel only for an update";

  // Showing the window again starts nothing.
  w.hide();
  w.show();
  // Half a second gives a wrongly started second check the time to reach the server and be
  // counted.
  QTest::qWait(500);
  EXPECT_EQ(server_.count("POST", CHECK_PATH), 1u);
  EXPECT_EQ(follow_ups_->count(), 1);
  EXPECT_EQ(installs_->count(), 0);
  // The status message goes back to idle after its 3500 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return status() == "Stav: připraveno"; }, 6000));
}

// version is written to version.txt, response is what the server would answer, and the two texts
// are what the log and the status bar must show.
struct StartupCase {
  std::string version;
  FakeResponse response;
  std::string log_line;
  std::string status;
};

// The first two rows are skipped checks and leave the status bar idle. The last two are failures:
// a 503 whose error member is added to the log line, and an update without a download address,
// which counts as a failed check, not as an update.
TEST_F(UpdateWindowTest, StartupOutcomesThatEndInTheFollowUp) {
  const std::vector<StartupCase> cases = {
      {"2024.05.01", FakeResponse::json(200, "{}"),
       "[STEP] [SYS] ℹ️ Development build version '2024.05.01' - auto-update preskocen.", "Stav: připraveno"},
      {"", FakeResponse::json(200, "{}"), "[STEP] [SYS] ℹ️ version.txt chybi nebo je prazdne.", "Stav: připraveno"},
      {"v0.1.0", FakeResponse::json(503, R"({"error": "údržba"})"), "[WARN] ⚠️ Update check HTTP 503: údržba",
       "Kontrolu aktualizace se nepodarilo dokoncit."},
      {"v0.1.0", FakeResponse::json(200, R"({"latest_version": "v2", "update_available": true})"),
       "[WARN] ⚠️ Update: download URL missing.", "Kontrolu aktualizace se nepodarilo dokoncit."},
  };
  for (const StartupCase& c : cases) {
    SCOPED_TRACE(c.log_line);
    // The line break is added to each version, so the empty one gives a file that exists but holds
    // nothing else.
    write_file(inst_->root() / "version.txt", c.version + "\n");
    answer(c.response);
    open_window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return follow_ups_->count() == 1; }, 10000));
    EXPECT_THAT(log_file(), HasSubstr(c.log_line));
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(window_->status_bar()->progress_bar()->isVisible());
    EXPECT_FALSE(panel().isVisible());
    QTest::qWait(200);
    EXPECT_EQ(follow_ups_->count(), 1);
    EXPECT_EQ(installs_->count(), 0);
    // Without this, the assignment in open_window() would build the next window while the old one
    // is still alive.
    window_.reset();
  }
}

TEST_F(UpdateWindowTest, AStartupUpdateIsHandedToTheInstallationWithoutFollowUp) {
  answer(FakeResponse::json(200, update_answer()));
  // Only the hand-over is looked at here; the installation has tests of its own.
  keep_installer_ = false;
  open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return installs_->count() == 1; }, 10000));
  const auto result = installs_->at(0).at(0).value<launcher::UpdateCheckResult>();
  EXPECT_EQ(result.latest_version, "v9.9.9");
  EXPECT_TRUE(result.auto_apply);
  EXPECT_EQ(panel().title_label()->text().toStdString(), "Nalezena aktualizace");
  EXPECT_EQ(part<QLabel>(panel(), "updateStatus")->text().toStdString(),
            "Byla nalezena verze v9.9.9. Po stazeni se launcher automaticky restartuje.");
  EXPECT_EQ(part<QLabel>(panel(), "updateVersion")->text().toStdString(), "Verze: v0.1.0 -> v9.9.9");
  EXPECT_EQ(part<QPlainTextEdit>(panel(), "updateNotes")->toPlainText().toStdString(), "Rychlejší start\n\nOprava SMS");
  EXPECT_TRUE(part<QProgressBar>(panel(), "updateProgress")->isVisible());
  EXPECT_EQ(part<QProgressBar>(panel(), "updateProgress")->maximum(), 0) << "busy: indeterminate";
  EXPECT_FALSE(part<ui_material3::M3Button>(panel(), "hideUpdate")->isVisible());
  panel().hide_panel();
  EXPECT_TRUE(panel().isVisible()) << "a state that may not be dismissed stays";
  EXPECT_EQ(status(), "Nalezena aktualizace v9.9.9.");
  EXPECT_TRUE(window_->status_bar()->progress_bar()->isVisible());
  EXPECT_THAT(log_file(), HasSubstr("[SYS] ⬇️ Update found: v9.9.9"));
  QTest::qWait(300);
  EXPECT_EQ(follow_ups_->count(), 0);
}

TEST_F(UpdateWindowTest, DebugChecksReportInThePanelAndInstallNothing) {
  server_.script("POST", CHECK_PATH,
                 {FakeResponse::json(200, R"({"latest_version": "v0.1.0"})"), FakeResponse::json(200, update_answer()),
                  FakeResponse::json(500, "<html/>"), FakeResponse::json(200, R"({"latest_version": "v0.1.0"})")});
  open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return follow_ups_->count() == 1; }, 10000));

  ASSERT_TRUE(update().start_check(std::string(launcher::DEBUG_SIMULATED_VERSION), false, "debug_simulated"));
  ASSERT_TRUE(wait_check_done());
  EXPECT_THAT(server_.requests().back().body, HasSubstr(R"("current_version":"v0.0.0-debug")"));
  EXPECT_EQ(panel().title_label()->text().toStdString(), "K dispozici je aktualizace");
  EXPECT_EQ(part<QLabel>(panel(), "updateStatus")->text().toStdString(),
            "Debug kontrola nic neinstaluje. Slouzi jen pro overeni dostupne verze a metadat.");
  EXPECT_EQ(part<QLabel>(panel(), "updateVersion")->text().toStdString(), "Verze: v0.0.0-debug -> v9.9.9");
  EXPECT_TRUE(part<QPlainTextEdit>(panel(), "updateNotes")->isVisible());
  EXPECT_TRUE(part<ui_material3::M3Button>(panel(), "hideUpdate")->isVisible());
  EXPECT_EQ(status(), "K dispozici je verze v9.9.9.");

  ASSERT_TRUE(update().start_check(std::nullopt, false, "debug_manual"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !update().check_running(); }, 10000));
  EXPECT_EQ(panel().title_label()->text().toStdString(), "Kontrola aktualizace selhala");
  EXPECT_EQ(part<QLabel>(panel(), "updateStatus")->text().toStdString(), "Update check HTTP 500");
  EXPECT_EQ(part<QLabel>(panel(), "updateVersion")->text().toStdString(), "Verze: v0.1.0");
  EXPECT_FALSE(part<QPlainTextEdit>(panel(), "updateNotes")->isVisible());

  ASSERT_TRUE(update().start_check(std::nullopt, false, "debug_manual"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !update().check_running(); }, 10000));
  EXPECT_EQ(panel().title_label()->text().toStdString(), "Kontrola aktualizace");
  EXPECT_EQ(part<QLabel>(panel(), "updateStatus")->text().toStdString(), "Mate aktualni verzi.");

  QTest::mouseClick(part<ui_material3::M3Button>(panel(), "hideUpdate"), Qt::LeftButton);
  EXPECT_FALSE(panel().isVisible());
  EXPECT_EQ(installs_->count(), 0);
  EXPECT_EQ(follow_ups_->count(), 1) << "debug checks never run the follow-up";
}

// The delay of 1500 ms keeps the first check open while the second is tried. As the start-up check
// is skipped, the one request counted at the end is the first manual check.
TEST_F(UpdateWindowTest, ASecondCheckWhileOneRunsStartsNothing) {
  write_file(inst_->root() / "version.txt", "dev\n");  // the start-up check is skipped
  FakeResponse slow = FakeResponse::json(200, R"({"latest_version": "v0.1.0"})");
  slow.delay = std::chrono::milliseconds(1500);
  answer(slow);
  open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return follow_ups_->count() == 1; }, 10000));
  ASSERT_TRUE(update().start_check(std::nullopt, false, "debug_manual"));
  EXPECT_EQ(status(), "Hledam novou verzi…");
  // The refusal comes back at once as false. It replaces the text in the status bar but leaves the
  // running check alone, which then ends normally.
  EXPECT_FALSE(update().start_check(std::nullopt, false, "debug_manual"));
  EXPECT_THAT(log_file(), HasSubstr("[WARN] ⚠️ Kontrola aktualizace uz bezi."));
  EXPECT_EQ(status(), "Kontrola aktualizace uz bezi.");
  ASSERT_TRUE(wait_check_done());
  EXPECT_EQ(server_.count("POST", CHECK_PATH), 1u);
}

TEST_F(UpdateWindowTest, AnUpdateFoundWhileATaskRunsWaits) {
  write_file(inst_->root() / "version.txt", "dev\n");
  answer(FakeResponse::json(200, update_answer()));
  LauncherQt& w = open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return follow_ups_->count() == 1; }, 10000));
  items().keep_in_view(0);
  QTest::mouseClick(items().viewport(), Qt::LeftButton, {}, items().item_rect(0).center());
  QTest::mouseClick(button("runItem"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runner().child_running(); }, 10000));

  ASSERT_TRUE(update().start_check(std::string("v0.1.0"), true, "manual"));
  ASSERT_TRUE(wait_check_done());
  EXPECT_EQ(panel().title_label()->text().toStdString(), "Aktualizace ceka");
  EXPECT_EQ(part<QLabel>(panel(), "updateVersion")->text().toStdString(), "Verze: v0.1.0 -> v9.9.9");
  EXPECT_TRUE(part<ui_material3::M3Button>(panel(), "hideUpdate")->isVisible());
  EXPECT_THAT(log_file(), HasSubstr("[WARN] ⚠️ Update found, ale launcher je prave zaneprazdneny. Automaticka "
                                    "instalace se odklada."));
  EXPECT_NE(status(), "Aktualizace v9.9.9 je pripravena, ale launcher prave neco spousti.")
      << "the status bar belongs to the running task";
  EXPECT_EQ(installs_->count(), 0);
  w.stop_running();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !runner().child_running() && runner().finalised(); }, 10000));
}

TEST_F(UpdateWindowTest, TemporaryMessagesGoBackToIdle) {
  write_file(inst_->root() / "version.txt", "dev\n");
  open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return follow_ups_->count() == 1; }, 10000));
  update().show_temporary_status("Zkouška", 150);
  EXPECT_EQ(status(), "Zkouška");
  EXPECT_TRUE(QTest::qWaitFor([&] { return status() == "Stav: připraveno"; }, 3000));
  // An empty temporary text means idle at once, without waiting for a timer.
  update().show_temporary_status("", 0);
  EXPECT_EQ(status(), "Stav: připraveno");
  // An empty text for a busy state falls back to a general sentence, so a moving bar does not
  // stand without words.
  update().set_update_status("", true);
  EXPECT_EQ(status(), "Pracuji s aktualizaci…");
  EXPECT_TRUE(window_->status_bar()->progress_bar()->isVisible());
}

TEST_F(UpdateWindowTest, PanelStates) {
  write_file(inst_->root() / "version.txt", "dev\n");
  open_window();
  panel().show_state({"", "Stahuji", "  ", "", 250, true, false, true});
  EXPECT_TRUE(panel().isVisible());
  EXPECT_EQ(panel().title_label()->text().toStdString(), "Aktualizace aplikace");
  EXPECT_FALSE(part<QLabel>(panel(), "updateVersion")->isVisible());
  EXPECT_FALSE(panel().notes_title()->isVisible());
  EXPECT_EQ(part<QProgressBar>(panel(), "updateProgress")->maximum(), 100);
  EXPECT_EQ(part<QProgressBar>(panel(), "updateProgress")->value(), 100) << "percent clamped to 0-100";
  panel().show_state({"T", "S", "Verze: v1", "", -5, true, false, true});
  EXPECT_EQ(part<QProgressBar>(panel(), "updateProgress")->value(), 0);
  panel().show_state({"T", "S", "", "", std::nullopt, true, false, true});
  EXPECT_EQ(part<QProgressBar>(panel(), "updateProgress")->maximum(), 0) << "without a percentage: indeterminate";
  panel().show_state({"T", "S", "", "", std::nullopt, false, false, true});
  EXPECT_FALSE(part<QProgressBar>(panel(), "updateProgress")->isVisible());
}

// The window waits for its check at the end instead of leaving a thread
// behind, and does not wait for the server's answer: the check is stopped.
TEST_F(UpdateWindowTest, ACheckStillRunningWhenTheWindowGoesEndsWithItAndEmitsNowhere) {
  write_file(inst_->root() / "version.txt", "dev\n");
  FakeResponse slow = FakeResponse::json(200, R"({"latest_version": "v0.1.0"})");
  slow.delay = std::chrono::milliseconds(6000);
  answer(slow);
  open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return follow_ups_->count() == 1; }, 10000));
  ASSERT_TRUE(update().start_check(std::nullopt, false, "debug_manual"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.count("POST", CHECK_PATH) == 1u; }, 5000));
  follow_ups_.reset();
  installs_.reset();
  const auto started = std::chrono::steady_clock::now();
  window_.reset();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::milliseconds(3000)) << "the window waited for the server's answer";
  QTest::qWait(300);
  EXPECT_EQ(server_.count("POST", CHECK_PATH), 1u);
}

// --- the report of the last installation and the version dialog ---------------

TEST_F(UpdateWindowTest, TheStatusFileIsReportedAtStartAndDeleted) {
  write_file(inst_->root() / "version.txt", "dev\n");
  const fs::path file = runtime::get_update_status_file_path();
  write_file(file,
             "\xEF\xBB\xBF{\"timestamp\": \"2025-01-02 03:04:05\", \"status\": \"SUCCESS\", \"phase\": "
             "\"completed\", \"message\": \"Aktualizace byla dokoncena a aplikace byla znovu spustena.\", "
             "\"source_version\": \"v0.1.0\", \"target_version\": \"v0.2.0\"}");
  open_window();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(panel().isVisible());
  EXPECT_EQ(panel().title_label()->text().toStdString(), "Aktualizace dokoncena");
  EXPECT_EQ(part<QLabel>(panel(), "updateStatus")->text().toStdString(),
            "Aktualizace byla dokoncena a aplikace byla znovu spustena.");
  EXPECT_EQ(part<QLabel>(panel(), "updateVersion")->text().toStdString(), "Verze: v0.1.0 -> v0.2.0");
  EXPECT_FALSE(part<QProgressBar>(panel(), "updateProgress")->isVisible());
  EXPECT_TRUE(part<ui_material3::M3Button>(panel(), "hideUpdate")->isVisible());
  EXPECT_EQ(status(), "Aktualizace dokoncena: v0.2.0.");
  EXPECT_THAT(log_file(), HasSubstr("[STEP] [SYS] ✅ Post-update: Aktualizace byla dokoncena a aplikace byla znovu "
                                    "spustena."));
  ASSERT_TRUE(update().last_install_status().has_value());
  EXPECT_EQ((*update().last_install_status())["target_version"], "v0.2.0");
}

TEST_F(UpdateWindowTest, AFailedOrBrokenStatusFile) {
  write_file(inst_->root() / "version.txt", "dev\n");
  const fs::path file = runtime::get_update_status_file_path();
  const std::string locked = "Launcher EXE zůstalo zamčené. Update byl z bezpečnostních důvodů zrušen.";
  write_file(file, R"({"status": "error", "phase": "failed", "message": ")" + locked + R"("})");
  open_window();
  EXPECT_EQ(panel().title_label()->text().toStdString(), "Posledni aktualizace se nedokoncila");
  EXPECT_EQ(part<QLabel>(panel(), "updateStatus")->text().toStdString(), locked + " (faze: failed)");
  EXPECT_EQ(status(), "Posledni aktualizace selhala.");
  EXPECT_THAT(log_file(), HasSubstr("[WARN] ⚠️ Post-update: " + locked + " (faze: failed)"));
  window_.reset();

  write_file(file, "[\"success\"]");
  open_window();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(panel().isVisible());
  EXPECT_FALSE(update().last_install_status().has_value());
  EXPECT_THAT(log_file(),
              HasSubstr("[WARN] ⚠️ Nejde načíst stav poslední aktualizace: Stav aktualizace nema podobu "
                        "JSON objektu."));
}

TEST_F(UpdateWindowTest, VersionDialogFromTheStatusBarAndThePanel) {
  write_file(inst_->root() / "version.txt", "dev\n");
  config_["app"].erase("update_api_url");
  write_file(inst_->root() / "_ours/Config/launcher_config.json", config_.dump());
  window_ = std::make_unique<LauncherQt>(Json::object(), nullptr, test_support::linked_network_services());
  int opened = 0;
  std::string text;
  bool debug_buttons = true;
  update().set_run_dialog([&](launcher::VersionDialog& dialog) {
    ++opened;
    text = part<QPlainTextEdit>(dialog, "versionText")->toPlainText().toStdString();
    debug_buttons = debug_button(dialog, "checkNow") != nullptr || debug_button(dialog, "simulateOlder") != nullptr;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Verze / Update status");
    EXPECT_EQ(part<ui_material3::M3Button>(dialog, "copyDetails")->text().toStdString(), "Kopirovat detaily");
    QTest::mouseClick(part<ui_material3::M3Button>(dialog, "copyDetails"), Qt::LeftButton);
    QTest::mouseClick(part<ui_material3::M3Button>(dialog, "closeVersion"), Qt::LeftButton);
  });
  QTest::mouseClick(button("versionUpdate"), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(debug_buttons) << "outside debug mode only copy and close";
  EXPECT_THAT(text, HasSubstr("Verze: dev\n"));
  EXPECT_THAT(text, HasSubstr("- Endpoint: (neni nastavene)\n"));
  EXPECT_THAT(text, HasSubstr("Posledni kontrola aktualizace:\nZadne zaznamy.\n"));
  EXPECT_THAT(text, HasSubstr("Posledni vysledek instalace:\nZadne zaznamy.\n"));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
  EXPECT_EQ(status(), "Detaily aktualizace byly zkopirovany do schranky.");

  window_->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return update().last_check().has_value(); }, 10000));
  panel().show_state(launcher::UpdatePanelState::message("T", "S"));
  QTest::mouseClick(part<ui_material3::M3Button>(panel(), "updateDetails"), Qt::LeftButton);
  EXPECT_EQ(opened, 2);
  EXPECT_THAT(text, HasSubstr("Posledni kontrola aktualizace:\n" + update().last_check()->checked_at +
                              ": Development build version 'dev' - auto-update preskocen.\n"));
}

TEST_F(UpdateWindowTest, DebugModeDialogStartsTheReportingChecks) {
  test_support::ScopedEnv env;
  env.set("TARVO_LAUNCHER_DEBUG", "on");
  write_file(inst_->root() / "version.txt", "dev\n");
  answer(FakeResponse::json(200, update_answer()));
  open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return follow_ups_->count() == 1; }, 10000));
  update().set_run_dialog([&](launcher::VersionDialog& dialog) {
    ASSERT_NE(debug_button(dialog, "checkNow"), nullptr);
    EXPECT_EQ(part<ui_material3::M3Button>(dialog, "checkNow")->text().toStdString(), "Zkontrolovat ted");
    EXPECT_EQ(part<ui_material3::M3Button>(dialog, "simulateOlder")->text().toStdString(), "Simulovat starsi verzi");
    QTest::mouseClick(part<ui_material3::M3Button>(dialog, "simulateOlder"), Qt::LeftButton);
  });
  QTest::mouseClick(button("versionUpdate"), Qt::LeftButton);
  ASSERT_TRUE(wait_check_done());
  EXPECT_THAT(log_file(), HasSubstr("[SYS] 🧪 Debug update check: simuluji starsi verzi."));
  EXPECT_THAT(server_.requests().back().body, HasSubstr(R"("current_version":"v0.0.0-debug")"));
  EXPECT_EQ(panel().title_label()->text().toStdString(), "K dispozici je aktualizace");
  EXPECT_EQ(installs_->count(), 0);

  update().set_run_dialog([&](launcher::VersionDialog& dialog) {
    EXPECT_THAT(part<QPlainTextEdit>(dialog, "versionText")->toPlainText().toStdString(),
                HasSubstr("Posledni release notes preview:\nRychlejší start\n\nOprava SMS\n"));
    QTest::mouseClick(part<ui_material3::M3Button>(dialog, "checkNow"), Qt::LeftButton);
  });
  QTest::mouseClick(button("versionUpdate"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !update().check_running(); }, 10000));
  EXPECT_THAT(log_file(), HasSubstr("[SYS] 🧪 Debug update check: spoustim rucni kontrolu."));
  EXPECT_THAT(server_.requests().back().body, HasSubstr(R"("current_version":"dev")"));
}

// --- installation from the window ------------------------------------------------

class UpdateInstallTest : public UpdateWindowTest {
 protected:
  // The version must be a proper one here, since dev would skip the start-up check that leads to
  // the installation. The default package holds just an executable and a version file.
  void SetUp() override {
    UpdateWindowTest::SetUp();
    write_file(inst_->root() / "version.txt", "v0.1.0\n");
    package({{"Tarvo Launcher/tarvo-launcher", "#!/bin/sh\n", 0100755}, {"Tarvo Launcher/version.txt", "v9.9.9\n"}});
  }

  // The handler reads zip_ when the request comes in, not now. A test can therefore change the
  // bytes later and serve them under the old digest or signature, since digest_ is worked out
  // once, from the package as written.
  void package(const std::vector<update_test::ZipEntry>& entries) {
    const fs::path zip = temp_ / "package.zip";
    update_test::write_zip(zip, entries);
    zip_ = read_file(zip);
    digest_ = launcher::sha256_hex(zip_);
    server_.on("GET", "/pkg/update.zip",
               [this](const auto&) { return FakeResponse::text(200, zip_, "application/zip"); });
  }

  // digest_ is copied into the answer at this call, so a test must build its package or change the
  // digest first.
  void answer_update(const std::string& channel = "stable") {
    answer(FakeResponse::json(200, R"({"latest_version": "v9.9.9", "update_available": true, "download_url": ")" +
                                       server_.url("/pkg/update.zip") + R"(", "package_sha256": ")" + digest_ +
                                       R"(", "channel": ")" + channel + R"("})"));
  }

  // Only the members every update server sends, and a signature when given.
  void answer_promised_only(const std::optional<std::string>& signature = std::nullopt) {
    Json body = {{"latest_version", "v9.9.9"},
                 {"update_available", true},
                 {"download_url", server_.url("/pkg/update.zip")},
                 {"release_notes", ""},
                 {"channel", "stable"}};
    if (signature) body["package_signature"] = *signature;
    answer(FakeResponse::json(200, body.dump()));
  }

  LauncherQt& open_installing_window() {
    LauncherQt& w = open_window();
    installer().set_exit_handler([this] { ++exits_; });
    installer().set_temp_base(temp_.path());
    installer().set_helper_timing(1, 1);
    return w;
  }

  // A package that sends 1,000 bytes and then nothing for 20 s; the start-up
  // check finds no update, so only the test starts the download.
  void serve_a_stalling_package() {
    using namespace std::chrono_literals;
    server_.on("GET", "/pkg/update.zip", [](const auto&) {
      FakeResponse r = FakeResponse::text(200, "", "application/zip");
      r.stream = [](std::uint64_t sent) {
        return sent == 0 ? FakeResponse::Piece{std::string(1000, 'p'), 0ms, false} : FakeResponse::Piece{"", 20s, true};
      };
      return r;
    });
    answer(FakeResponse::json(200, R"({"latest_version": "v0.1.0", "update_available": false})"));
  }

  // Starts the download of /pkg/update.zip with a minimum rate of 10,000
  // bytes per 1.5 s; true once the server has the request.
  bool start_stalling_download() {
    launcher::DownloadLimits limits;
    limits.min_rate_bytes = 10000;
    limits.min_rate_window = std::chrono::milliseconds(1500);
    installer().set_download_limits(limits);
    launcher::UpdateCheckResult result;
    result.ok = true;
    result.update_available = true;
    result.latest_version = "v9.9.9";
    result.download_url = server_.url("/pkg/update.zip");
    installer().download_and_apply(result);
    return QTest::qWaitFor([&] { return server_.count("GET", "/pkg/update.zip") >= 1; }, 5000);
  }

  bool wait_restore() {
    return QTest::qWaitFor(
        [&] { return part<ui_material3::M3Button>(panel(), "hideUpdate")->isVisible() && installs_->count() == 1; },
        15000);
  }

  // The helper started by a test gives up on this still running process
  // soon; waiting for that keeps it from writing after the test's folders are gone.
  bool wait_helper_gave_up() {
    const fs::path status_file = runtime::get_update_status_file_path();
    return QTest::qWaitFor(
        [&] { return fs::exists(status_file) && read_file(status_file).find("\"failed\"") != std::string::npos; },
        15000);
  }

  void expect_usable() {
    EXPECT_TRUE(items().isEnabled());
    EXPECT_FALSE(button("stopTask")->isEnabled());
    EXPECT_TRUE(button("clearLog")->isEnabled());
    EXPECT_EQ(exits_, 0);
    EXPECT_FALSE(fs::exists(installer().update_folder() / "updater.sh"));
    EXPECT_EQ(read_file(inst_->root() / "version.txt"), "v0.1.0\n");
  }

  test_support::TempDir temp_;
  std::string zip_;
  std::string digest_;
  int exits_ = 0;
};

TEST_F(UpdateInstallTest, AVerifiedPackageIsHandedToTheHelperAndTheLauncherEnds) {
  answer_update();
  open_installing_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return exits_ == 1; }, 15000)) << log_file();
  const fs::path folder = installer().update_folder();
  EXPECT_EQ(folder.parent_path(), temp_.path());
  EXPECT_THAT(folder.filename().string(), ::testing::StartsWith("tarvo_launcher_update_"));
  EXPECT_EQ(read_file(folder / "update.zip"), zip_);
  EXPECT_EQ(read_file(folder / "extracted/Tarvo Launcher/version.txt"), "v9.9.9\n");
  const std::string script = read_file(folder / "updater.sh");
  EXPECT_THAT(script, HasSubstr("planned_files() {\n  \"$@\" \\\n    'tarvo-launcher' \\\n    'version.txt'\n}\n"));
  EXPECT_EQ(panel().title_label()->text().toStdString(), "Aplikace se restartuje");
  EXPECT_FALSE(part<ui_material3::M3Button>(panel(), "hideUpdate")->isVisible());
  EXPECT_EQ(status(), "Instaluji aktualizaci v9.9.9…");
  const std::string log = log_file();
  EXPECT_THAT(log, HasSubstr("[SYS] ⬇️ Update found: v9.9.9 — downloading…"));
  EXPECT_THAT(log, HasSubstr("[SYS] 📦 Update downloaded. Applying…"));
  EXPECT_THAT(log, HasSubstr("[SPAWN] engine=start_process shell=false creationflags=0x00000000 cwd=" +
                             inst_->root().string() + " cmd=['/bin/sh', '" + (folder / "updater.sh").string() + "']"));
  EXPECT_THAT(log, HasSubstr("[SYS] ✅ Update applied. Restarting…"));

  // This process stands for the launcher and does not end: the helper gives
  // up without copying anything.
  const fs::path status_file = runtime::get_update_status_file_path();
  ASSERT_TRUE(wait_helper_gave_up());
  EXPECT_THAT(read_file(status_file), HasSubstr("Launcher EXE zůstalo zamčené."));
  EXPECT_EQ(read_file(inst_->root() / "version.txt"), "v0.1.0\n");
}

TEST_F(UpdateInstallTest, AnAnswerWithoutDigestInstallsAndTheLogSaysHowItWasChecked) {
  answer_promised_only();
  open_installing_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return exits_ == 1; }, 15000)) << log_file();
  EXPECT_EQ(read_file(installer().update_folder() / "update.zip"), zip_);
  const std::string log = log_file();
  const std::string line =
      "[WARN] ⚠️ Update: package_sha256 missing; the package is checked by its HTTPS source only.";
  ASSERT_THAT(log, HasSubstr(line));
  EXPECT_EQ(log.find(line), log.rfind(line)) << "said once";
  EXPECT_THAT(log, HasSubstr("[SYS] ✅ Update applied. Restarting…"));
  EXPECT_TRUE(wait_helper_gave_up());
}

TEST_F(UpdateInstallTest, WithAShippedKeyOnlyASignedPackageIsUnpacked) {
  const update_test::SigningKey key(temp_ / "key");
  const update_test::SigningKey other(temp_ / "other");
  write_file(temp_ / "served.zip", zip_);
  const std::string good = key.sign(temp_ / "served.zip");
  fs::copy_file(key.public_pem(), inst_->root() / "_ours/Config/update_public_key.pem");

  struct Case {
    std::optional<std::string> signature;
    std::string reason;
  };
  const std::vector<Case> refused = {
      {std::nullopt, "server neposlal podpis balicku (package_signature)"},
      {other.sign(temp_ / "served.zip"), "podpis balicku nesouhlasi s klicem teto instalace"},
      {"bm90IGEgc2lnbmF0dXJl", "podpis balicku nema delku podpisu Ed25519"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.reason);
    answer_promised_only(c.signature);
    open_installing_window();
    ASSERT_TRUE(wait_restore()) << log_file();
    EXPECT_EQ(panel().title_label()->text().toStdString(), "Balicek aktualizace byl odmitnut");
    EXPECT_EQ(part<QLabel>(panel(), "updateStatus")->text().toStdString(),
              "Balicek neni podepsan klicem teto instalace, nic se neinstaluje: " + c.reason);
    EXPECT_THAT(log_file(), HasSubstr("[WARN] ⚠️ Update refused: podpis balicku neni platny (" + c.reason + ")."));
    EXPECT_EQ(status(), "Aktualizace byla odmitnuta.");
    EXPECT_FALSE(fs::exists(installer().update_folder() / "extracted")) << "refused before unpacking";
    expect_usable();
    window_.reset();
  }

  // A tampered package with the signature of the real one.
  zip_[zip_.size() / 2] ^= 0x01;
  answer_promised_only(good);
  open_installing_window();
  ASSERT_TRUE(wait_restore()) << log_file();
  EXPECT_THAT(part<QLabel>(panel(), "updateStatus")->text().toStdString(), HasSubstr("podpis balicku nesouhlasi"));
  expect_usable();
  window_.reset();
  zip_[zip_.size() / 2] ^= 0x01;

  answer_promised_only(good);
  open_installing_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return exits_ == 1; }, 15000)) << log_file();
  EXPECT_THAT(log_file(), HasSubstr("[SYS] 🔏 Update: podpis balicku overen."));
  EXPECT_TRUE(fs::exists(installer().update_folder() / "updater.sh"));
  EXPECT_TRUE(wait_helper_gave_up());
}

TEST_F(UpdateInstallTest, TheSmsTemplatesAreReplacedOnlyWhenTheConfigurationSaysSo) {
  package({{"Tarvo Launcher/tarvo-launcher", "#!/bin/sh\n", 0100755},
           {"Tarvo Launcher/_ours/Sablony/sms.txt", "nova\n"},
           {"Tarvo Launcher/_ours/Sablony/sms_socket.txt", "nova\n"},
           {"Tarvo Launcher/_ours/Config/launcher_config.json", "{}"}});
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    config_["app"]["update_sms_template"] = replace;
    answer_update();
    open_installing_window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return exits_ == 1; }, 15000)) << log_file();
    const std::string script = read_file(installer().update_folder() / "updater.sh");
    EXPECT_THAT(script, HasSubstr("\n    '_ours/Config/launcher_config.json'"));
    EXPECT_EQ(script.find("\n    '_ours/Sablony/sms.txt'") != std::string::npos, replace);
    EXPECT_EQ(script.find("\n    '_ours/Sablony/sms_socket.txt'") != std::string::npos, replace);
    EXPECT_TRUE(wait_helper_gave_up());
    fs::remove(runtime::get_update_status_file_path());
    window_.reset();
    exits_ = 0;
  }
}

TEST_F(UpdateInstallTest, APackageThatFailsItsChecksChangesNothing) {
  struct Case {
    std::function<void()> arrange;
    std::string title;
    std::string status_start;
    std::string log_line;
    std::string status_bar;
  };
  const std::vector<Case> cases = {
      {[&] { digest_ = std::string(64, '0'); }, "Stahovani aktualizace selhalo",
       "Balicek se nepodarilo stahnout: kontrolni soucet SHA-256 nesouhlasi",
       "[WARN] ⚠️ Update download failed: ", "Stahovani aktualizace selhalo."},
      {[&] { server_.on("GET", "/pkg/update.zip", [](const auto&) { return FakeResponse::text(404, "nic"); }); },
       "Stahovani aktualizace selhalo", "Balicek se nepodarilo stahnout: HTTP 404",
       "[WARN] ⚠️ Update download failed: HTTP 404", "Stahovani aktualizace selhalo."},
      {[&] {
         package({{"Tarvo Launcher/tarvo-launcher", "x"}, {"../../NUL.txt", "x"}});
       },
       "Priprava instalace selhala",
       "Balicek se nepodarilo rozbalit: polozka '../../NUL.txt' ma jmeno vyhrazene pro zarizeni Windows",
       "[WARN] ⚠️ Update failed: nepodarilo se rozbalit balicek (polozka", "Priprava instalace selhala."},
      {[&] {
         package({{"Tarvo Launcher/jiny-program", "x"}});
       },
       "Priprava instalace selhala", "V balicku neni nalezen spustitelny soubor launcheru.",
       "[WARN] ⚠️ Update failed: EXE not found in package.", "Priprava instalace selhala."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + " / " + c.status_start);
    c.arrange();
    answer_update();
    open_installing_window();
    ASSERT_TRUE(wait_restore()) << log_file();
    EXPECT_EQ(panel().title_label()->text().toStdString(), c.title);
    EXPECT_THAT(part<QLabel>(panel(), "updateStatus")->text().toStdString(), ::testing::StartsWith(c.status_start));
    EXPECT_THAT(log_file(), HasSubstr(c.log_line));
    EXPECT_EQ(status(), c.status_bar);
    expect_usable();
    EXPECT_FALSE(fs::exists(temp_ / "NUL.txt"));
    EXPECT_EQ(follow_ups_->count(), 0) << "a failed start-up installation skips the follow-up";
    window_.reset();
    package({{"Tarvo Launcher/tarvo-launcher", "#!/bin/sh\n", 0100755}});
  }
}

// Every failure before the hand-over takes its temporary folder with it,
// whatever step failed: a disk must not fill up with failed attempts.
TEST_F(UpdateInstallTest, FailedAttemptsLeaveNothingInTheTemporaryFolder) {
  answer(FakeResponse::json(200, R"({"latest_version": "v0.1.0", "update_available": false})"));
  open_installing_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return follow_ups_->count() == 1; }, 10000));
  installer().set_unpack_limits({.max_bytes = 1u << 20, .max_entries = 100});
  const fs::path lying = temp_ / "served/lying.zip";
  fs::create_directories(lying.parent_path());
  update_test::write_lying_zip(lying, {{"Tarvo Launcher/tarvo-launcher", std::string(2u << 20, '\0')}}, 100);
  const std::string bomb = read_file(lying);
  update_test::write_zip(lying, {{"Tarvo Launcher/jiny-program", "x"}});
  const std::string without_program = read_file(lying);
  server_.on("GET", "/pkg/missing.zip", [](const auto&) { return FakeResponse::text(404, "nic"); });
  server_.on("GET", "/pkg/bomb.zip", [&](const auto&) { return FakeResponse::text(200, bomb, "application/zip"); });
  server_.on("GET", "/pkg/other.zip",
             [&](const auto&) { return FakeResponse::text(200, without_program, "application/zip"); });
  struct Attempt {
    std::string path;
    std::string digest;
    std::string status;
  };
  const std::vector<Attempt> kinds = {
      {"/pkg/update.zip", std::string(64, '0'), "Balicek se nepodarilo stahnout: kontrolni soucet SHA-256 nesouhlasi"},
      {"/pkg/missing.zip", "", "Balicek se nepodarilo stahnout: HTTP 404"},
      {"/pkg/bomb.zip", launcher::sha256_hex(bomb), "Balicek se nepodarilo rozbalit: polozka"},
      {"/pkg/other.zip", launcher::sha256_hex(without_program), "V balicku neni nalezen spustitelny soubor launcheru."},
  };
  QSignalSpy failed(&installer(), &launcher::UpdateInstaller::attempt_failed);
  for (int i = 0; i < 20; ++i) {
    const Attempt& kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
    SCOPED_TRACE(kind.path + " #" + std::to_string(i));
    launcher::UpdateCheckResult result;
    result.ok = true;
    result.update_available = true;
    result.latest_version = "v9.9.9";
    result.local_version = "v0.1.0";
    result.download_url = server_.url(kind.path);
    result.package_sha256 = kind.digest;
    installer().download_and_apply(result);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == i + 1; }, 10000)) << log_file();
    EXPECT_THAT(part<QLabel>(panel(), "updateStatus")->text().toStdString(), ::testing::StartsWith(kind.status));
    EXPECT_FALSE(installer().busy());
  }
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(temp_.path())) {
    left += entry.path().filename().string().rfind("tarvo_launcher_update_", 0) == 0 ? 1 : 0;
  }
  std::printf("figure: temporary update folders left after 20 failed attempts: %zu\n", left);
  EXPECT_EQ(left, 0u);
  expect_usable();
}

// The window stays alive and refuses the update's neighbours while a
// download stalls; it ends once the minimum rate is not kept, and a window
// that closes in the middle ends its download at once and takes its folder.
TEST_F(UpdateInstallTest, AStalledDownloadLeavesTheWindowResponsiveAndEnds) {
  using namespace std::chrono_literals;
  serve_a_stalling_package();
  for (const bool close_in_the_middle : {false, true}) {
    SCOPED_TRACE(close_in_the_middle);
    open_installing_window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return follow_ups_->count() == 1; }, 10000));
    QSignalSpy failed(&installer(), &launcher::UpdateInstaller::attempt_failed);
    ASSERT_TRUE(start_stalling_download());
    const fs::path folder = installer().update_folder();
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_FALSE(button("versionUpdate")->isEnabled());
    EXPECT_FALSE(button("serviceSettings")->isEnabled());
    EXPECT_EQ(panel().title_label()->text().toStdString(), "Stahuji aktualizaci");
    // The GUI thread is free: a timer of its own fires on time meanwhile.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    QTest::qWait(300);
    EXPECT_GE(ticks, 10) << "the window froze during the download";
    if (close_in_the_middle) {
      const auto started = std::chrono::steady_clock::now();
      window_.reset();
      EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the closing window waited for the server";
      EXPECT_FALSE(fs::exists(folder)) << "the attempt's folder stayed behind";
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 10000)) << log_file();
    EXPECT_THAT(part<QLabel>(panel(), "updateStatus")->text().toStdString(), HasSubstr("posílá data příliš pomalu"));
    EXPECT_TRUE(button("versionUpdate")->isEnabled());
    EXPECT_TRUE(button("serviceSettings")->isEnabled());
    EXPECT_FALSE(fs::exists(folder));
    expect_usable();
    window_.reset();
  }
}

// The strongest contrast between the button's background (its corner) and
// any of its pixels: what its label reads at.
double label_contrast(QWidget* button) {
  const QImage image = button->grab().toImage();
  const QColor background = image.pixelColor(1, 1);
  double best = 1.0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      best = std::max(best, test_support::contrast_ratio(background, image.pixelColor(x, y)));
    }
  }
  return best;
}

// During a download the two buttons read as switched off in both themes, and
// their labels stay legible once they are back.
TEST_F(UpdateInstallTest, TheButtonsSwitchedOffDuringTheDownloadShowItInBothThemes) {
  serve_a_stalling_package();
  const fs::path shots = fs::path(TARVO_TEST_TMP_ROOT).parent_path() / "screenshots/update";
  fs::create_directories(shots);
  for (const std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    ui_material3::apply_material3(*qApp, theme);
    LauncherQt& w = open_installing_window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return follow_ups_->count() == 1; }, 10000));
    const double enabled = label_contrast(button("versionUpdate"));
    QSignalSpy failed(&installer(), &launcher::UpdateInstaller::attempt_failed);
    ASSERT_TRUE(start_stalling_download());
    QTest::qWait(100);
    w.grab().save(QString::fromStdString((shots / ("downloading-" + theme + ".png")).string()));
    const double disabled_update = label_contrast(button("versionUpdate"));
    const double disabled_services = label_contrast(button("serviceSettings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 10000));
    const double back = label_contrast(button("versionUpdate"));
    std::printf(
        "figure: %s theme, \"Verze / Update\" label contrast enabled %.2f, during the download %.2f "
        "(\"Služby\" %.2f), after it %.2f\n",
        theme.c_str(), enabled, disabled_update, disabled_services, back);
    EXPECT_GE(enabled, 4.5);
    EXPECT_GE(back, 4.5);
    EXPECT_GE(disabled_update, 1.5) << "the switched-off label disappears";
    EXPECT_LT(disabled_update, enabled * 0.8) << "switched off looks like switched on";
    EXPECT_LT(disabled_services, enabled * 0.8);
    window_.reset();
  }
  // The other tests run in the plain style.
  qApp->setStyleSheet({});
}

TEST_F(UpdateInstallTest, ALegacyReleaseTakesTheTechnikFolderBesideTheExecutable) {
  const fs::path data_root = temp_ / "Data";
  write_file(data_root / "Technik/config.json", "{\"technik_jmeno\": \"Jan\"}\n");
  runtime::save_data_root_config(data_root);
  log_root_ = data_root;
  answer_update("Legacy");
  open_installing_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return exits_ == 1; }, 15000)) << log_file();
  EXPECT_EQ(read_file(inst_->root() / "Technik/config.json"), "{\"technik_jmeno\": \"Jan\"}\n");
  EXPECT_THAT(log_file(),
              HasSubstr("[SYS] ↩️ Legacy rollback pripraven: Migrace hotova: copied=1, overwritten=0, "
                        "unchanged=0, conflicts=0 | zdroj=" +
                        (data_root / "Technik").string() + " | cil=" + (inst_->root() / "Technik").string()));
  EXPECT_THAT(read_file(installer().update_folder() / "updater.sh"), HasSubstr("TARGET_CHANNEL='legacy'\n"));
  EXPECT_TRUE(wait_helper_gave_up());
}

TEST_F(UpdateInstallTest, ALegacyReleaseStopsWhenTheDataRootHasNoTechnik) {
  const fs::path data_root = temp_ / "Data";
  fs::create_directories(data_root);
  runtime::save_data_root_config(data_root);
  fs::remove_all(data_root / "Technik");
  log_root_ = data_root;
  answer_update("legacy");
  open_installing_window();
  ASSERT_TRUE(wait_restore()) << log_file();
  const std::string expected =
      "Legacy rollback byl zastaven, protoze chybi zdrojova slozka Technik v aktualnim data "
      "rootu: " +
      (data_root / "Technik").string();
  EXPECT_EQ(panel().title_label()->text().toStdString(), "Priprava legacy navratu selhala");
  EXPECT_EQ(part<QLabel>(panel(), "updateStatus")->text().toStdString(), expected);
  EXPECT_THAT(log_file(), HasSubstr("[ERROR] ❌ " + expected));
  EXPECT_EQ(status(), "Priprava legacy navratu selhala.");
  expect_usable();
}

}  // namespace

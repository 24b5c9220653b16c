// The launcher window's side of moving a legacy installation into a data root,
// offscreen with scripted boxes: the offer after the start-up follow-up, each
// answer and each way it can end, and the notice a finished migration leaves
// for the next start, including status files that cannot be read.

#include "fake_services/fake_https_server.h"
#include "gui/message_box.h"
#include "launcher/launcher_window.h"
#include "launcher/migration_offer.h"
#include "launcher/update/update_controller.h"
#include "runtime/launcher_logger.h"
#include "runtime/log_utils.h"
#include "runtime/runtime_roots.h"
#include "support/installation.h"
#include "support/launcher_parts.h"
#include "support/linked_services.h"

#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using fake_services::FakeHttpsServer;
using fake_services::FakeResponse;
using gui::BoxKind;
using gui::BoxRecord;
using gui::MessageBox;
using launcher::Json;
using launcher::LauncherQt;
using launcher::MigrationOffer;
using test_support::read_file;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// The compared box and status texts come out of toStdString(), which gives UTF-8, so expected
// paths are turned into UTF-8 too; the plain narrow form of a path may be in another encoding.
std::string p(const fs::path& path) {
  return runtime::path_to_utf8(path);
}

// The search resumes one character after a hit, so overlapping hits count: "aa" in "aaa" gives 2.
// The callers compare with 1 to prove that a log line was written and not repeated.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// An installation in the legacy layout: Technik, Logs and log.txt beside the
// executable, no data-root pointer.
class MigrationWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageBox::take_records();
    MessageBox::reset_script();
    inst_ = std::make_unique<TestInstallation>();
    // (A Windows path's backslashes need JSON's escapes.)
    inst_->write("Technik/config.json",
                 Json{{"technik_jmeno", "Velko"}, {"folders_root_path", p(inst_->system_drive() / "Prace")}}.dump());
    inst_->write("Technik/google_api_key.json", "{\"type\": \"service_account\"}");
    inst_->write("Logs/archiv/stary.txt", "stary log");
    inst_->write("log.txt", "legacy log line\n");
    write_file(inst_->root() / "_ours/Config/launcher_config.json",
               R"({"groups": [{"name": "Úlohy", "items": [{"name": "Nic", "path": "ask_customer"}]}]})");
  }

  void TearDown() override {
    window_.reset();
    MessageBox::reset_script();
    MessageBox::take_records();
    inst_.reset();
  }

  fs::path root(const std::string& rel) const { return inst_->root() / rel; }
  fs::path data(const std::string& rel) const { return inst_->default_data_root() / rel; }
  fs::path status_file() const { return runtime::get_migration_status_file_path(); }
  MigrationOffer& migration() const { return test_support::launcher_parts::migration_offer(*window_); }
  launcher::UpdateController& update() const { return test_support::launcher_parts::update_controller(*window_); }

  // The window as the launcher start makes it, with the successor's start and
  // this launcher's end recorded instead of done.
  LauncherQt& open_window(bool record_restart = true) {
    window_ = std::make_unique<LauncherQt>(Json::object(), nullptr, test_support::linked_network_services());
    if (record_restart) {
      migration().set_restarter([this]() -> std::optional<std::string> {
        ++restarts_;
        return std::nullopt;
      });
    }
    migration().set_exit_handler([this] { ++exits_; });
    finished_ = std::make_unique<QSignalSpy>(&migration(), &MigrationOffer::migration_finished);
    window_->resize(1100, 700);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }

  // Waits until the follow-up has run and its timers have fired.
  void wait_follow_up() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return update().startup_follow_up_done(); }, 20000));
    QTest::qWait(launcher::MIGRATION_OFFER_DELAY_MS + 150);
  }

  // Takes the whole list of records and drops those with another title. A later call therefore
  // sees just the boxes shown since this one, which is how tests check that nothing new appeared.
  std::vector<BoxRecord> boxes_titled(const QString& title) {
    std::vector<BoxRecord> found;
    for (const BoxRecord& box : MessageBox::take_records()) {
      if (box.title == title) found.push_back(box);
    }
    return found;
  }

  // The log moves with the data root: a process started in the legacy layout writes beside the
  // executable, one started with an active data root writes there. Tests pick the reader by the
  // state at the start, not by the state after the migration.
  std::string legacy_log() const { return read_file(root("Logs/log.txt")); }
  std::string new_log() const { return read_file(data("Logs/log.txt")); }
  std::string status() const { return window_->status_bar()->status_label()->text().toStdString(); }

  std::unique_ptr<TestInstallation> inst_;
  std::unique_ptr<LauncherQt> window_;
  // Records the two flags of the finished signal: whether the data was moved and activated, and
  // whether the successor was started. The tests see (true, true) for a full success and (true,
  // false) when just the restart failed.
  std::unique_ptr<QSignalSpy> finished_;
  int restarts_ = 0;
  int exits_ = 0;
};

TEST_F(MigrationWindowTest, AcceptedOfferCopiesActivatesWritesTheStatusAndRestarts) {
  // A target config of other contents is replaced by the legacy one and counted.
  write_file(data("Technik/config.json"), "{\"stary\": true}\n");
  MessageBox::queue_answer(QMessageBox::Yes);
  open_window();
  wait_follow_up();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished_->count() == 1; }, 10000));

  const auto offers = boxes_titled(QStringLiteral("Migrace datoveho rootu"));
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].kind, BoxKind::question);
  const std::string expected_text =
      "Launcher zatim bezi v legacy layoutu vedle EXE.\n\nNalezena legacy data ve slozce:\n" + p(root("Technik")) +
      "\n\nPo potvrzeni launcher automaticky presune Technik a Logs do noveho data rootu:\n" +
      p(inst_->default_data_root()) +
      "\n\nExterni slozky Klienti a Fotky z mobilu zustanou na cestach ulozenych v Technik/config.json.\n\n";
  EXPECT_THAT(offers[0].text.toStdString(), HasSubstr(expected_text));
  EXPECT_THAT(offers[0].text.toStdString(),
              HasSubstr("(konfigurace data rootu: " + p(runtime::get_data_root_config_path()) +
                        ")\n\n"
                        "Chcete ted automaticky migrovat data pro variantu " +
                        runtime::get_runtime_storage_name() + "?"));

  EXPECT_EQ(finished_->at(0).at(0).toBool(), true);
  EXPECT_EQ(finished_->at(0).at(1).toBool(), true);
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(exits_, 1);
  // Copied, activated; the legacy data stays where it was.
  EXPECT_EQ(read_file(data("Technik/config.json")), read_file(root("Technik/config.json")));
  EXPECT_EQ(read_file(data("Logs/legacy-log.txt")), "legacy log line\n");
  EXPECT_EQ(read_file(data("Logs/archiv/stary.txt")), "stary log");
  EXPECT_TRUE(fs::exists(root("Technik/config.json")));
  ASSERT_TRUE(runtime::load_data_root_config().has_value());
  EXPECT_EQ(p(*runtime::load_data_root_config()), p(inst_->default_data_root()));
  EXPECT_EQ(status(), "Migrace hotova. Launcher se restartuje v novem rezimu…");

  const std::string log = legacy_log();
  EXPECT_THAT(
      log, HasSubstr("[SYS] 🧭 Spoustim automatickou migraci legacy layoutu do: " + p(inst_->default_data_root())));
  EXPECT_THAT(log, HasSubstr("[SYS] ✅ Migrace hotova: copied="));
  EXPECT_THAT(log, HasSubstr("overwritten=1,"));
  EXPECT_THAT(log, HasSubstr("[WARN] ↺ V cili uz existovaly soubory, tak jsem je pri migraci nahradil legacy obsahem "
                             "(1 polozek)."));

  const Json written = Json::parse(read_file(status_file()));
  EXPECT_EQ(written["status"], "success");
  EXPECT_EQ(written["data_root"], p(inst_->default_data_root()));
  EXPECT_EQ(written["klienti_root"], p(inst_->system_drive() / "Prace" / "Klienti"));
  EXPECT_EQ(written["overwritten"], 1);

  // The status is the next start's: a window built now reads it, shows the
  // notice once and deletes the file.
  window_.reset();
  MessageBox::take_records();
  inst_->start_again();
  open_window();
  EXPECT_FALSE(fs::exists(status_file()));
  wait_follow_up();
  const auto notices = boxes_titled(QStringLiteral("Migrace dokončena"));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, BoxKind::information);
  EXPECT_THAT(notices[0].text.toStdString(),
              HasSubstr("Migrace byla úspěšná.\n\nSložky se nyní nachází zde:\nTechnik: " + p(data("Technik")) +
                        "\nKlienti: " + p(inst_->system_drive() / "Prace" / "Klienti") + "\nFotky z mobilu: " +
                        p(inst_->system_drive() / "Prace" / "Fotky z mobilu") + "\nLogs: " + p(data("Logs")) +
                        "\n\nData root: " + p(inst_->default_data_root()) + "\n\nSouhrn: Migrace hotova: copied="));
  EXPECT_TRUE(boxes_titled(QStringLiteral("Migrace datoveho rootu")).empty()) << "the pointer names a data root now";
  EXPECT_EQ(count_of(new_log(), "✅ Dokoncena migrace byla potvrzena po restartu launcheru."), 1u);
  migration().show_pending_notice();
  EXPECT_TRUE(MessageBox::take_records().empty()) << "shown once";
}

TEST_F(MigrationWindowTest, DeclinedOfferChangesNothingAndComesBackNextStart) {
  MessageBox::queue_answer(QMessageBox::No);
  open_window();
  wait_follow_up();
  EXPECT_EQ(boxes_titled(QStringLiteral("Migrace datoveho rootu")).size(), 1u);
  EXPECT_THAT(legacy_log(), HasSubstr("[SYS] ℹ️ Migrace legacy layoutu byla odlozena uzivatelem."));
  EXPECT_FALSE(runtime::load_data_root_config().has_value());
  EXPECT_FALSE(fs::exists(data("Technik/config.json")));
  EXPECT_FALSE(fs::exists(status_file()));
  EXPECT_EQ(finished_->count(), 0);
  EXPECT_EQ(restarts_, 0);
  // Not asked twice by the same window.
  migration().offer_if_applicable();
  EXPECT_TRUE(MessageBox::take_records().empty());

  window_.reset();
  MessageBox::queue_answer(QMessageBox::No);
  open_window();
  wait_follow_up();
  EXPECT_EQ(boxes_titled(QStringLiteral("Migrace datoveho rootu")).size(), 1u) << "offered again at the next start";
}

// The pointer is what makes a data root active, so a copy that breaks off before it is written
// leaves the launcher where it was, whatever has been copied by then.
TEST_F(MigrationWindowTest, ACopyThatFailsPartWayLeavesThePointerAndTheLegacyLayout) {
  // A folder stands where the key file has to go.
  fs::create_directories(data("Technik/google_api_key.json/obsah"));
  MessageBox::queue_answer(QMessageBox::Yes);
  open_window();
  wait_follow_up();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished_->count() == 1; }, 10000));
  EXPECT_EQ(finished_->at(0).at(0).toBool(), false);
  EXPECT_EQ(restarts_, 0);
  EXPECT_EQ(exits_, 0);

  auto failures = boxes_titled(QStringLiteral("Migrace selhala"));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].kind, BoxKind::critical);
  const std::string text = failures[0].text.toStdString();
  // rfind with position 0 looks at the start of the text and nowhere else, so this is a
  // starts-with check; the reason that follows may vary by platform.
  EXPECT_EQ(text.rfind("Automaticka migrace legacy layoutu selhala.\n\n", 0), 0u) << text;
  EXPECT_THAT(text, HasSubstr("google_api_key.json"));
  EXPECT_THAT(text, HasSubstr("\n\nData ve slozce Technik zustala beze zmeny."));
  EXPECT_EQ(status(), "Automaticka migrace legacy layoutu selhala.");
  EXPECT_FALSE(window_->status_bar()->progress_bar()->isVisible()) << "busy off";
  EXPECT_THAT(legacy_log(), HasSubstr("[ERROR] ❌ Automaticka migrace legacy layoutu selhala: "));

  // Nothing activated: the installation still runs from beside the executable.
  EXPECT_FALSE(runtime::load_data_root_config().has_value());
  // Without a pointer the data root falls back to the folder of the executable, here because its
  // Technik holds the legacy configuration.
  EXPECT_EQ(p(runtime::get_data_root()), p(inst_->root()));
  EXPECT_EQ(read_file(root("Technik/google_api_key.json")), "{\"type\": \"service_account\"}");
  EXPECT_FALSE(fs::exists(status_file()));
  // The launcher stays usable and the next start asks again.
  EXPECT_TRUE(window_->isVisible());
  window_.reset();
  // What the broken run left in the target does not count as migrated, so the offer returns. No
  // answer is queued, as the test looks just at whether the box appeared.
  open_window();
  wait_follow_up();
  EXPECT_EQ(boxes_titled(QStringLiteral("Migrace datoveho rootu")).size(), 1u);
}

TEST_F(MigrationWindowTest, ARestartThatCannotStartWarnsAndKeepsTheDataInBothPlaces) {
  // The test installation has no executable of its own: the real restart
  // fails to start it.
  ASSERT_FALSE(fs::exists(runtime::get_runtime_executable_path()));
  MessageBox::queue_answer(QMessageBox::Yes);
  // Keeps the real restarter, which has to fail here, while the exit is still recorded.
  open_window(false);
  wait_follow_up();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished_->count() == 1; }, 10000));
  // The two flags part ways: the move is complete and stays so, and the failed start is reported
  // on its own, as a warning instead of an error.
  EXPECT_EQ(finished_->at(0).at(0).toBool(), true);
  EXPECT_EQ(finished_->at(0).at(1).toBool(), false);
  EXPECT_EQ(exits_, 0) << "this launcher keeps running";

  const auto warnings = boxes_titled(QStringLiteral("Migrace hotova"));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, BoxKind::warning);
  const std::string text = warnings[0].text.toStdString();
  EXPECT_EQ(
      text.rfind(
          "Data root uz byl aktivovan:\n" + p(inst_->default_data_root()) + "\n\nMigrace: Migrace hotova: copied=", 0),
      0u)
      << text;
  // The start of the text is pinned above; the reason after this line comes from the failed
  // process start and is left open.
  EXPECT_THAT(text, HasSubstr("\n\nLauncher se ale nepodarilo restartovat automaticky:\n"));
  EXPECT_EQ(status(), "Migrace hotova, ale restart selhal.");
  // This process keeps the log file it started with.
  EXPECT_THAT(legacy_log(), HasSubstr("[ERROR] ❌ Migrace byla hotova, ale restart launcheru selhal: "));
  // Active and complete in the data root, untouched beside the executable.
  ASSERT_TRUE(runtime::load_data_root_config().has_value());
  EXPECT_EQ(read_file(data("Technik/google_api_key.json")), read_file(root("Technik/google_api_key.json")));
  EXPECT_EQ(read_file(data("Technik/config.json")), read_file(root("Technik/config.json")));
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(MigrationWindowTest, NoOfferWhereTheRulesSayNo) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"the pointer names a data root", [&] { runtime::save_data_root_config(inst_->system_drive() / "Jinde"); }},
      {"no legacy config.json", [&] { fs::remove(root("Technik/config.json")); }},
  };
  for (const Case& c : cases) {
    // A fresh legacy installation per case (the old one's environment is
    // restored before the new one sets its own).
    TearDown();
    SetUp();
    c.arrange();
    open_window();
    wait_follow_up();
    EXPECT_TRUE(boxes_titled(QStringLiteral("Migrace datoveho rootu")).empty()) << c.name;
    EXPECT_FALSE(migration().offer_shown()) << c.name;
  }
}

// One status file as raw bytes and what the next start makes of it. The warning is matched as part
// of the log, so a row may give just its beginning and leave out the parser's reason.
struct StatusCase {
  const char* name;
  std::string bytes;
  bool notice;
  std::string warning;  // empty: none
};

TEST_F(MigrationWindowTest, PendingStatusFilesOfEveryShape) {
  const std::string object = R"({"status": "success", "technik_root": "/d/Technik", "logs_root": "",
                                 "klienti_root": "", "data_root": "", "summary": ""})";
  const StatusCase cases[] = {
      {"an object", object, true, ""},
      {"an object after a byte-order mark", "\xEF\xBB\xBF" + object, true, ""},
      {"empty", "", false, ""},
      {"blank", " \n ", false, ""},
      {"an array", "[]", false, "⚠️ Nejde načíst stav poslední migrace: Stav migrace nema podobu JSON objektu."},
      {"not JSON", "{nedokonceno", false, "⚠️ Nejde načíst stav poslední migrace: "},
  };
  runtime::save_data_root_config(inst_->default_data_root());
  for (const StatusCase& c : cases) {
    inst_->start_again();
    fs::remove(data("Logs/log.txt"));
    write_file(status_file(), c.bytes);
    open_window();
    EXPECT_FALSE(fs::exists(status_file())) << c.name << ": deleted while the window is built";
    wait_follow_up();
    const auto notices = boxes_titled(QStringLiteral("Migrace dokončena"));
    const std::string log = new_log();
    if (c.notice) {
      ASSERT_EQ(notices.size(), 1u) << c.name;
      EXPECT_EQ(notices[0].text.toStdString(),
                "Migrace byla úspěšná.\n\nSložky se nyní nachází zde:\nTechnik: /d/Technik\n"
                "Klienti: (podle configu nevyplneno)\nFotky z mobilu: (podle configu nevyplneno)\nLogs: (nezjištěno)")
          << c.name;
      EXPECT_THAT(log, HasSubstr("✅ Dokoncena migrace byla potvrzena po restartu launcheru.")) << c.name;
    } else {
      EXPECT_TRUE(notices.empty()) << c.name;
      EXPECT_THAT(log, Not(HasSubstr("Dokoncena migrace"))) << c.name;
    }
    if (c.warning.empty()) {
      EXPECT_THAT(log, Not(HasSubstr("Nejde načíst stav poslední migrace"))) << c.name;
    } else {
      EXPECT_EQ(count_of(log, "[WARN] " + c.warning), 1u) << c.name << "\n" << log;
    }
    window_.reset();
  }
}

// The follow-up comes once whatever the start-up check did, and the offer with it.
TEST_F(MigrationWindowTest, TheOfferFollowsEveryStartupCheckOutcomeOnce) {
  fake_services::TrustTestCa trust;
  FakeHttpsServer server;
  server.on("POST", "/updates/api/check-update", [](const auto&) {
    return FakeResponse::json(200, R"({"latest_version": "v0.1.0", "update_available": false})");
  });
  server.on("POST", "/broken/api/check-update", [](const auto&) { return FakeResponse::json(500, "{}"); });
  struct Case {
    const char* name;
    std::string endpoint;  // empty: skipped
    std::string log_line;
  };
  const Case cases[] = {
      {"skipped", "", "ℹ️ update_api_url neni nastavene."},
      {"failed", server.url("/broken/api/check-update"), "⚠️ Update check HTTP 500"},
      {"no update", server.url("/updates/api/check-update"), "✅ Update: already latest."},
  };
  for (const Case& c : cases) {
    inst_->start_again();
    Json config = Json::parse(R"({"groups": [{"name": "Úlohy", "items": [{"name": "Nic", "path": "ask_customer"}]}]})");
    if (!c.endpoint.empty()) config["app"]["update_api_url"] = c.endpoint;
    write_file(root("_ours/Config/launcher_config.json"), config.dump());
    MessageBox::queue_answer(QMessageBox::No);
    open_window();
    wait_follow_up();
    // Long enough for a second follow-up, if there were one, to ask again.
    QTest::qWait(600);
    EXPECT_THAT(legacy_log(), HasSubstr(c.log_line)) << c.name;
    EXPECT_EQ(boxes_titled(QStringLiteral("Migrace datoveho rootu")).size(), 1u) << c.name;
    window_.reset();
  }
}

}  // namespace

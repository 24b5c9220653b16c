// The real executable on a legacy installation, on an X display of the test's
// own, its boxes answered with keys as a technician would: the offer, the copy,
// the restart of the program itself and the notice in the new process; the
// offer declined; a copy that fails part way; a restart that cannot start.
// Whatever is left running when a test ends goes with its display.

#include "support/desktop_tools.h"
#include "support/installation.h"
#include "support/process_runner.h"
#include "support/xvfb.h"

#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

using test_support::artifact;
using test_support::read_file;
using test_support::shell_output;
using test_support::TestInstallation;
using test_support::write_file;
using test_support::XvfbDisplay;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The first mapped window with exactly this title on the display; empty when
// none came within the limit. Qt names a window before it maps it, and keys
// pressed in between go to whichever window had the focus.
std::string wait_window(const std::string& title, int seconds = 20) {
  return test_support::wait_for_window("--name '^" + title + "$'", std::chrono::seconds(seconds));
}

bool any_window(const std::string& title) {
  return !shell_output("xdotool search --name '^" + title + "$'").empty();
}

void press(const std::string& window, const std::string& key) {
  shell_output("xdotool windowfocus --sync " + window + "; xdotool key --clearmodifiers " + key);
}

void screenshot(const std::string& window, const std::string& name) {
  shell_output("import -window " + window + " '" + artifact(name).string() + "'");
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool process_alive(qint64 pid) {
  return pid > 0 && fs::exists("/proc/" + std::to_string(pid));
}

// A launcher started by the test on its display, killed at the end if still there.
using Launcher = test_support::LauncherProcess;

// A process the test did not start itself (the launcher's successor), ended
// by its id at the end.
class Adopted {
 public:
  explicit Adopted(qint64 pid) : pid_(pid) {}
  ~Adopted() {
    if (!process_alive(pid_)) return;
    shell_output("kill -KILL " + std::to_string(pid_));
    wait_until([&] { return !process_alive(pid_); }, 5s);
  }

 private:
  qint64 pid_;
};

// An installation in the legacy layout: the data beside the executable and no
// data-root pointer.
class LegacyMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display_.name().empty());
    inst_.write("Technik/config.json", R"({"technik_jmeno": "Velko"})");
    inst_.write("Technik/google_api_key.json", "{\"type\": \"service_account\"}");
    inst_.write("Logs/archiv/stary.txt", "stary log");
    inst_.write("log.txt", "legacy log line\n");
    inst_.write("_ours/Config/launcher_config.json",
                R"({"groups": [{"name": "Úlohy", "items": [{"name": "SMS", "path": "posilani_sms"}]}]})");
  }

  fs::path root(const std::string& rel) const { return inst_.root() / rel; }
  fs::path data(const std::string& rel) const { return inst_.default_data_root() / rel; }
  std::string legacy_log() const { return fs::exists(root("Logs/log.txt")) ? read_file(root("Logs/log.txt")) : ""; }
  std::string new_log() const { return fs::exists(data("Logs/log.txt")) ? read_file(data("Logs/log.txt")) : ""; }
  // The per-user state folder holds the file (anywhere below it).
  bool state_file_present(const std::string& name) const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(inst_.local_app_data(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename() == name) return true;
    }
    return false;
  }
  bool pointer_saved() const { return state_file_present("data-root.json"); }
  bool status_file_present() const { return state_file_present("migration-status.json"); }

  XvfbDisplay display_{1280, 800};
  TestInstallation inst_{test_support::real_executable_installation()};
};

TEST_F(LegacyMigration, AcceptedOfferCopiesRestartsAndTheNewLauncherTellsOnce) {
  std::optional<Adopted> successor;
  {
    Launcher first(inst_);
    const std::string offer = wait_window("Migrace datoveho rootu");
    ASSERT_FALSE(offer.empty()) << "no offer; log:\n" << legacy_log();
    screenshot(offer, "migration_offer.png");
    press(offer, "Return");  // Yes is the default
    ASSERT_TRUE(first.process().waitForFinished(20000)) << legacy_log();
    EXPECT_EQ(first.process().exitCode(), 0);

    const std::string notice = wait_window("Migrace dokončena");
    ASSERT_FALSE(notice.empty()) << "no notice after the restart; new log:\n" << new_log();
    const std::string pid = shell_output("xdotool getwindowpid " + notice);
    ASSERT_FALSE(pid.empty());
    successor.emplace(std::stoll(pid));
    EXPECT_NE(std::stoll(pid), first.process().processId()) << "the notice is the successor's";
    screenshot(notice, "migration_notice.png");
    // Read and deleted while the new window was built.
    EXPECT_FALSE(status_file_present());
    press(notice, "Return");
  }
  // The legacy log tells the copy; the new one the notice, once.
  const std::string old_log = legacy_log();
  EXPECT_THAT(old_log, HasSubstr("[SYS] 🧭 Spoustim automatickou migraci legacy layoutu do: " +
                                 inst_.default_data_root().string()));
  EXPECT_THAT(old_log, HasSubstr("[SYS] ✅ Migrace hotova: copied="));
  EXPECT_TRUE(wait_until([&] { return new_log().find("Dokoncena migrace") != std::string::npos; }));
  EXPECT_EQ(count_of(new_log(), "[SYS] ✅ Dokoncena migrace byla potvrzena po restartu launcheru."), 1u);
  EXPECT_TRUE(pointer_saved());
  EXPECT_EQ(read_file(data("Technik/google_api_key.json")), "{\"type\": \"service_account\"}");
  EXPECT_EQ(read_file(data("Logs/legacy-log.txt")), "legacy log line\n");
  // Copied, never moved.
  EXPECT_EQ(read_file(root("Technik/config.json")), R"({"technik_jmeno": "Velko"})");
  EXPECT_TRUE(fs::exists(root("log.txt")));
  successor.reset();

  // A second start shows neither the notice nor the offer.
  Launcher second(inst_);
  const std::string main_window =
      test_support::wait_for_window("--pid " + std::to_string(second.process().processId()), std::chrono::seconds(20));
  ASSERT_FALSE(main_window.empty());
  EXPECT_TRUE(wait_until([&] { return count_of(new_log(), "🚀 Launcher start") >= 2; })) << new_log();
  std::this_thread::sleep_for(2s);  // past the check and both timers
  EXPECT_FALSE(any_window("Migrace dokončena"));
  EXPECT_FALSE(any_window("Migrace datoveho rootu"));
  EXPECT_EQ(count_of(new_log(), "Dokoncena migrace byla potvrzena"), 1u);
}

TEST_F(LegacyMigration, DeclinedOfferChangesNothingAndComesBack) {
  {
    Launcher first(inst_);
    const std::string offer = wait_window("Migrace datoveho rootu");
    ASSERT_FALSE(offer.empty()) << legacy_log();
    press(offer, "Escape");
    EXPECT_TRUE(wait_until([&] {
      return legacy_log().find("[SYS] ℹ️ Migrace legacy layoutu byla odlozena uzivatelem.") != std::string::npos;
    })) << legacy_log();
    EXPECT_EQ(first.process().state(), QProcess::Running);
    EXPECT_FALSE(pointer_saved());
    EXPECT_FALSE(fs::exists(data("Technik/config.json")));
  }
  Launcher again(inst_);
  const std::string offer = wait_window("Migrace datoveho rootu");
  EXPECT_FALSE(offer.empty()) << "offered again at the next start";
}

TEST_F(LegacyMigration, ACopyThatFailsPartWayLeavesTheLegacyLayoutWorking) {
  // A folder stands where the key file has to go.
  fs::create_directories(data("Technik/google_api_key.json/obsah"));
  Launcher first(inst_);
  const std::string offer = wait_window("Migrace datoveho rootu");
  ASSERT_FALSE(offer.empty()) << legacy_log();
  press(offer, "Return");
  const std::string failure = wait_window("Migrace selhala");
  ASSERT_FALSE(failure.empty()) << legacy_log();
  screenshot(failure, "migration_failed.png");
  EXPECT_FALSE(pointer_saved());
  EXPECT_FALSE(status_file_present());
  press(failure, "Return");
  EXPECT_THAT(legacy_log(), HasSubstr("[ERROR] ❌ Automaticka migrace legacy layoutu selhala: "));
  // Still the legacy launcher, usable, logging beside the executable.
  EXPECT_EQ(first.process().state(), QProcess::Running);
  EXPECT_THAT(new_log(), Not(HasSubstr("🚀 Launcher start")));
  EXPECT_EQ(read_file(root("Technik/google_api_key.json")), "{\"type\": \"service_account\"}");
}

TEST_F(LegacyMigration, ARestartThatCannotStartWarnsAndTheDataIsSafeInBothPlaces) {
  Launcher first(inst_);
  const std::string offer = wait_window("Migrace datoveho rootu");
  ASSERT_FALSE(offer.empty()) << legacy_log();
  // The running launcher keeps its program; a new one cannot be started from
  // the installation any more.
  fs::remove(inst_.executable());
  press(offer, "Return");
  const std::string warning = wait_window("Migrace hotova");
  ASSERT_FALSE(warning.empty()) << legacy_log();
  screenshot(warning, "migration_restart_failed.png");
  EXPECT_THAT(legacy_log(), HasSubstr("[ERROR] ❌ Migrace byla hotova, ale restart launcheru selhal: "));
  EXPECT_TRUE(pointer_saved());
  EXPECT_EQ(read_file(data("Technik/config.json")), R"({"technik_jmeno": "Velko"})");
  EXPECT_EQ(read_file(root("Technik/config.json")), R"({"technik_jmeno": "Velko"})");
  press(warning, "Return");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(first.process().state(), QProcess::Running) << "this launcher keeps running";
}

}  // namespace

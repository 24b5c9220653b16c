// The real executable in launcher mode, from temporary installations: start
// failures without a display, the first-run path, the missing GUI module, and
// under an X display the window itself, driven with real clicks.

#include "support/desktop_tools.h"
#include "support/installation.h"
#include "support/process_runner.h"

#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

using test_support::artifact;
using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::shell_output;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

struct LauncherInstallation {
  LauncherInstallation() : inst(test_support::real_executable_installation()) {
    write_file(data("Technik/config.json"), "{}\n");
    write_file(inst.root() / "_ours/Config/launcher_config.json", R"({"groups": [
      {"name": "Config", "items": [{"name": "sms.txt", "type": "file", "path": "sms_template",
                                    "description": "Šablona SMS pro zákazníky."}]},
      {"name": "Úlohy", "items": [{"name": "SMS zákazníkům", "path": "posilani_sms",
                                   "description": "Pošle zákazníkům SMS."}]}]})");
  }
  fs::path data(const std::string& rel) const { return inst.default_data_root() / rel; }
  std::string log() const {
    std::error_code ec;
    return fs::exists(data("Logs/log.txt"), ec) ? read_file(data("Logs/log.txt")) : std::string();
  }
  test_support::RunResult run(const std::string& platform) const {
    RunOptions o;
    o.working_directory = inst.home();
    o.timeout = std::chrono::milliseconds(20000);
    o.extra_env = {{"QT_QPA_PLATFORM", platform}};
    return run_program(inst.executable(), {}, o);
  }
  TestInstallation inst;
};

bool display_available() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0' && !shell_output("xdpyinfo >/dev/null 2>&1 && echo yes").empty();
}

// The launcher started in the background on the X display.
// The visible window of the given process (tests may run side by side on one
// display, so a search by title could find another test's window).
std::string find_window(qint64 pid) {
  return test_support::wait_for_window("--pid " + std::to_string(pid));
}

struct Geometry {
  int width = 0;
  int height = 0;
};

Geometry window_geometry(const std::string& id) {
  std::istringstream lines(shell_output("xdotool getwindowgeometry --shell " + id));
  Geometry g;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("WIDTH=", 0) == 0) g.width = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) g.height = std::stoi(line.substr(7));
  }
  return g;
}

void screenshot(const std::string& id, const fs::path& file) {
  shell_output("import -window " + id + " '" + file.string() + "'", 20000);
}

}  // namespace

TEST(LauncherExecutable, LinksNoWidgetsItself) {
  const std::string needed =
      shell_output("readelf -d '" + test_support::built_executable().string() + "' | grep NEEDED");
  EXPECT_THAT(needed, HasSubstr("libQt6Core"));
  EXPECT_THAT(needed, Not(HasSubstr("libQt6Widgets")));
  EXPECT_THAT(needed, Not(HasSubstr("libQt6Gui")));
  const std::string runtime = shell_output(
      "readelf -d '" + (test_support::built_runtime_dir() / "libtarvo-runtime.so").string() + "' | grep NEEDED");
  EXPECT_THAT(runtime, Not(HasSubstr("libQt6Widgets")));
}

TEST(LauncherExecutable, BrokenInstallationStopsWithTheFirstMessageAndStatusOne) {
  LauncherInstallation launcher;
  fs::remove(launcher.inst.root() / "_ours/Config/tarvo-launcher.png");
  const auto result = launcher.run("offscreen");
  EXPECT_FALSE(result.timed_out) << "a start failure must never wait for an answer without a display";
  EXPECT_EQ(result.exit_code, 1);
  const std::string message = "❌ Chybí povinný soubor 'icon_file'. Očekáván zde: " +
                              (launcher.inst.root() / "_ours/Config/tarvo-launcher.png").string();
  EXPECT_THAT(result.err, HasSubstr(message + "\n"));
  EXPECT_THAT(launcher.log(), HasSubstr("[launcher_app] [ERROR] " + message));
}

TEST(LauncherExecutable, FirstRunStartsTheWizardAndEndsWithZero) {
  LauncherInstallation launcher;
  fs::remove(launcher.data("Technik/config.json"));
  // The wizard inherits the launcher's environment and would wait for the
  // technician forever on an offscreen platform; without any display it ends
  // on its own, which leaves no process behind the test.
  RunOptions o;
  o.working_directory = launcher.inst.home();
  o.timeout = std::chrono::milliseconds(20000);
  o.extra_env = {{"QT_QPA_PLATFORM", "xcb"}};
  o.remove_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  const auto result = run_program(launcher.inst.executable(), {}, o);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(launcher.log(), HasSubstr("[WARN] [STARTUP] Chybí hlavní config -> spouštím setup wizard: " +
                                        (launcher.inst.root() / "_ours/Skripty/setup_wizard.task").string()));
  EXPECT_THAT(launcher.log(), Not(HasSubstr("STARTUP SELF-CHECK")));
}

TEST(LauncherExecutable, MissingGuiModuleIsReported) {
  LauncherInstallation launcher;
  fs::remove(launcher.inst.root() / "libtarvo-gui.so");
  const auto result = launcher.run("offscreen");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.err, HasSubstr("❌ Modul okna launcheru " + (launcher.inst.root() / "libtarvo-gui.so").string() +
                                    " nelze načíst: "));
}

TEST(LauncherOnDisplay, WindowAppearsAndAFileItemOpensInTheEditor) {
  if (!display_available()) {
    GTEST_SKIP() << "needs an X display (scripts/test.sh runs the tests under Xvfb)";
  }
  LauncherInstallation launcher;
  test_support::LauncherProcess running(launcher.inst);
  const std::string id = find_window(running.process().processId());
  ASSERT_FALSE(id.empty()) << "no launcher window; log:\n" << launcher.log();
  EXPECT_EQ(shell_output("xdotool getwindowname " + id), "Tarvo – Launcher");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  screenshot(id, artifact("launcher_window.png"));
  EXPECT_TRUE(fs::exists(artifact("launcher_window.png")));

  // The item buttons sit in the left column; click down it until the file
  // item has been opened.
  const Geometry g = window_geometry(id);
  ASSERT_GT(g.height, 400);
  // A loaded window may answer after the scan has passed the row: the scan is
  // made again until its time is up.
  bool opened = false;
  const auto scan_end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!opened && std::chrono::steady_clock::now() < scan_end) {
    for (int y = 100; y < g.height - 120 && !opened; y += 10) {
      shell_output("xdotool mousemove --window " + id + " 120 " + std::to_string(y) + " click 1");
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
      opened = launcher.log().find("📄 Otevřen soubor v editoru: ") != std::string::npos;
    }
  }
  ASSERT_TRUE(opened) << launcher.log();
  EXPECT_THAT(launcher.log(),
              HasSubstr("📄 Otevřen soubor v editoru: " + (launcher.inst.root() / "_ours/Sablony/sms.txt").string()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot(id, artifact("launcher_editor.png"));
  EXPECT_TRUE(fs::exists(artifact("launcher_editor.png")));

  // The keyboard focus is on the file opened last: under load the clicks
  // above may run ahead of the window and open the socket template added to
  // the group as well. The SMS task is the list's last row wherever the focus
  // is, and Enter on a task runs it as F5 and "Spustit" do. (A click on
  // "Spustit" would have to wait for the right-hand column to change from the
  // editor to the task, which nothing outside the window can see.)
  shell_output("xdotool key --window " + id + " End Return");
  bool started = false;
  for (int i = 0; i < 150 && !started; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    started = launcher.log().find("▶ Spouštím: SMS zákazníkům") != std::string::npos;
  }
  ASSERT_TRUE(started) << launcher.log();
  for (int i = 0; i < 100 && launcher.log().find("⛔ Proces skončil s kódem: ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string log = launcher.log();
  EXPECT_THAT(log, HasSubstr("⛔ Proces skončil s kódem: "));
  // Whatever the SMS task says without a job sheet, it says it under its own
  // context in the launcher's log.
  EXPECT_THAT(log, HasSubstr("] [posilani_sms] ["));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot(id, artifact("launcher_task_run.png"));
}

TEST(LauncherOnDisplay, StartFailureShowsTheErrorBoxUntilItIsClosed) {
  if (!display_available()) {
    GTEST_SKIP() << "needs an X display (scripts/test.sh runs the tests under Xvfb)";
  }
  LauncherInstallation launcher;
  fs::remove(launcher.inst.root() / "_ours/Config/tarvo-launcher.png");
  test_support::LauncherProcess running(launcher.inst);
  const std::string id = find_window(running.process().processId());
  ASSERT_FALSE(id.empty()) << "no error box; stderr: " << running.process().readAllStandardError().toStdString();
  EXPECT_EQ(shell_output("xdotool getwindowname " + id), "Chyba při startu launcheru");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot(id, artifact("start_failure_box.png"));
  // The box waits for its answer: the process is still there.
  EXPECT_EQ(running.process().state(), QProcess::Running);
  shell_output("xdotool windowfocus --sync " + id + "; xdotool key --clearmodifiers Return");
  ASSERT_TRUE(running.process().waitForFinished(10000));
  EXPECT_EQ(running.process().exitCode(), 1);
  EXPECT_THAT(running.process().readAllStandardError().toStdString(), HasSubstr("❌ Chybí povinný soubor 'icon_file'."));
}

namespace {

// The top-level windows of the display, top-most first as xwininfo lists
// them, as window ids in xdotool's decimal form.
std::vector<std::string> stacking_top_first() {
  std::istringstream lines(shell_output("xwininfo -root -children"));
  std::vector<std::string> ids;
  std::string line;
  while (std::getline(lines, line)) {
    const auto hex = line.find("0x");
    if (hex == std::string::npos || line.find("children") != std::string::npos) continue;
    ids.push_back(std::to_string(std::stoul(line.substr(hex), nullptr, 16)));
  }
  return ids;
}

// Whether window a is stacked above window b, polled until it is or the time
// is up (the raise is asynchronous).
bool comes_above(const std::string& a, const std::string& b, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const auto ids = stacking_top_first();
    const auto pa = std::find(ids.begin(), ids.end(), a);
    const auto pb = std::find(ids.begin(), ids.end(), b);
    if (pa != ids.end() && pb != ids.end() && pa < pb) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A launcher started in the foreground, as a technician's second click does.
test_support::RunResult start_again(const LauncherInstallation& launcher) {
  RunOptions o;
  o.working_directory = launcher.inst.home();
  // Far below the window's lifetime: a second launcher that opened its own
  // window would run into it.
  o.timeout = std::chrono::milliseconds(8000);
  o.extra_env = {{"QT_QPA_PLATFORM", "xcb"}};
  return run_program(launcher.inst.executable(), {}, o);
}

// The same user's launcher on another data root, its window raised above
// the others; the data root choice goes back to the default afterwards.
struct OtherDataRootLauncher {
  explicit OtherDataRootLauncher(const LauncherInstallation& launcher) {
    const fs::path root = launcher.inst.home() / "Jina data";
    write_file(root / "Technik/config.json", "{}\n");
    const fs::path choice = launcher.inst.local_app_data() / "Tarvo Launcher/runtime/data-root.json";
    write_file(choice, "{\"data_root\": \"" + root.string() + "\"}\n");
    process.emplace(launcher.inst);
    id = find_window(process->process().processId());
    fs::remove(choice);
    if (!id.empty()) {
      shell_output("xdotool windowraise " + id);
    }
  }
  std::optional<test_support::LauncherProcess> process;
  std::string id;
};

}  // namespace

TEST(LauncherOnDisplay, SecondLauncherRaisesTheRunningOneAndAnotherDataRootRunsItsOwn) {
  if (!display_available()) {
    GTEST_SKIP() << "needs an X display (scripts/test.sh runs the tests under Xvfb)";
  }
  LauncherInstallation launcher;
  test_support::LauncherProcess first(launcher.inst);
  const std::string first_id = find_window(first.process().processId());
  ASSERT_FALSE(first_id.empty()) << "no launcher window; log:\n" << launcher.log();

  OtherDataRootLauncher other(launcher);
  ASSERT_FALSE(other.id.empty()) << "the launcher of another data root did not open its window";
  ASSERT_TRUE(comes_above(other.id, first_id, std::chrono::milliseconds(3000)));

  const auto again = start_again(launcher);
  EXPECT_FALSE(again.timed_out) << "the second launcher on the same data root kept running";
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(comes_above(first_id, other.id, std::chrono::milliseconds(5000)))
      << "the running launcher's window did not come to the front; log:\n"
      << launcher.log();
  EXPECT_THAT(launcher.log(), HasSubstr("[launcher_app] [STEP] Launcher už běží, přenáším jeho okno do popředí."));
  EXPECT_EQ(first.process().state(), QProcess::Running);
  EXPECT_EQ(other.process->process().state(), QProcess::Running);
}

TEST(LauncherOnDisplay, KilledLauncherNeitherBlocksNorConfusesTheNext) {
  if (!display_available()) {
    GTEST_SKIP() << "needs an X display (scripts/test.sh runs the tests under Xvfb)";
  }
  LauncherInstallation launcher;
  {
    test_support::LauncherProcess killed(launcher.inst);
    ASSERT_FALSE(find_window(killed.process().processId()).empty());
    killed.process().kill();
    ASSERT_TRUE(killed.process().waitForFinished(5000));
  }
  test_support::LauncherProcess next(launcher.inst);
  const std::string next_id = find_window(next.process().processId());
  ASSERT_FALSE(next_id.empty()) << "the launcher after a killed one did not open its window; log:\n" << launcher.log();
  // The next one answers a second start just as the first would have.
  OtherDataRootLauncher other(launcher);
  ASSERT_FALSE(other.id.empty());
  ASSERT_TRUE(comes_above(other.id, next_id, std::chrono::milliseconds(3000)));
  const auto again = start_again(launcher);
  EXPECT_FALSE(again.timed_out);
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(comes_above(next_id, other.id, std::chrono::milliseconds(5000)));
}

TEST(LauncherOnDisplay, LauncherWithoutALockFileStillOpensItsWindowAndWarns) {
  if (!display_available()) {
    GTEST_SKIP() << "needs an X display (scripts/test.sh runs the tests under Xvfb)";
  }
  LauncherInstallation launcher;
  // A file where the lock folder belongs: no lock file can be made there.
  write_file(launcher.inst.local_app_data() / "Tarvo Launcher/runtime/locks", "");
  test_support::LauncherProcess running(launcher.inst);
  ASSERT_FALSE(find_window(running.process().processId()).empty()) << "log:\n" << launcher.log();
  EXPECT_THAT(launcher.log(), HasSubstr("[WARN] ⚠️ Nelze vytvořit zámek launcheru ("));
}

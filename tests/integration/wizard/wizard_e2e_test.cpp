// The real executable as the setup wizard, from temporary installations:
// start failures without a template or a display, and under an Xvfb of the
// test's own the window started by the launcher's first run, a save done with
// the keyboard as a technician would, and the launcher it starts afterwards.
// Screenshots of each step land in the build's test-artifacts/wizard.

#include "runtime/json_file.h"
#include "runtime/secrets.h"
#include "support/desktop_tools.h"
#include "support/installation.h"
#include "support/process_runner.h"
#include "support/xvfb.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using test_support::artifact;
using test_support::read_file;
using test_support::RunOptions;
using test_support::shell_output;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Relative to the installation root. One test deletes this file and another replaces it, both
// before the executable starts.
const char* const TEMPLATE = "_ours/Config/Technik/config.example.json";

void screenshot(const std::string& name) {
  const fs::path file = artifact(name);
  // The old picture goes first, so the check below can only be met by an image taken in this run.
  // A missing one is a non-fatal failure and the test goes on.
  fs::remove(file);
  shell_output("import -window root '" + file.string() + "'");
  EXPECT_TRUE(fs::exists(file)) << "no screenshot " << file;
}

// The first visible window of that title on this test's display.
std::string window_named(const std::string& title) {
  return test_support::wait_for_window("--name '^" + title + "$'");
}

// There is no --sync here: the answer comes at once, which lets wait_for poll until a window has
// gone.
bool window_shown(const std::string& title) {
  return !shell_output("xdotool search --onlyvisible --name '^" + title + "$' | head -n 1").empty();
}

std::string window_of(qint64 pid) {
  return test_support::wait_for_window("--pid " + std::to_string(pid));
}

// The key command names no window and types into whatever has the focus, so the focus has to
// arrive first; --sync waits for that. Several keys are given with blanks between them and are
// pressed in that order.
void keys(const std::string& window, const std::string& keys) {
  shell_output("xdotool windowfocus --sync " + window + "; xdotool key --clearmodifiers --delay 80 " + keys);
}

// Ends a process that a test started (directly or through the launcher) and
// that owns the given window.
void end_owner_of(const std::string& window) {
  const std::string pid = shell_output("xdotool getwindowpid " + window);
  // Guards std::stoi, which throws on empty text. A failed assertion leaves only this helper, not
  // the test that called it.
  ASSERT_FALSE(pid.empty());
  ::kill(std::stoi(pid), SIGKILL);
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look after the limit, so a condition that came true during the final sleep still
  // counts.
  return condition();
}

struct WizardInstallation {
  TestInstallation inst{test_support::real_executable_installation()};

  fs::path data() const { return inst.default_data_root(); }
  fs::path log_file() const { return data() / "Logs" / "log.txt"; }

  // Starts the wizard task directly and waits for its end. The given arguments follow the task
  // name, so {"--help"} becomes "--run-task setup_wizard_internal --help". Without a display both
  // variables are removed while the platform stays xcb, so Qt is not free to pick another
  // platform.
  test_support::RunResult run(const std::vector<std::string>& args, bool with_display) const {
    RunOptions o;
    o.working_directory = inst.root();
    o.timeout = std::chrono::seconds(30);
    o.extra_env = {{"QT_QPA_PLATFORM", "xcb"}};
    if (!with_display) o.remove_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::vector<std::string> all = {"--run-task", "setup_wizard_internal"};
    all.insert(all.end(), args.begin(), args.end());
    return test_support::run_program(inst.executable(), all, o);
  }
};

}  // namespace

TEST(WizardStart, MissingTemplateEndsTheWizardBeforeAnyWindow) {
  WizardInstallation w;
  fs::remove(w.inst.root() / TEMPLATE);
  // The display is missing as well, so finding the template message shows that the template is
  // checked before a display is needed.
  const auto r = w.run({}, false);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(r.crashed);
  const std::string expected =
      "Setup wizard bootstrap failed: Chybi config.example.json: " + (w.inst.root() / TEMPLATE).string();
  EXPECT_THAT(r.out, HasSubstr(expected));
  EXPECT_THAT(read_file(w.log_file()), HasSubstr(expected));
}

TEST(WizardStart, WithoutADisplayItSaysSoInsteadOfCrashing) {
  WizardInstallation w;
  const auto r = w.run({}, false);
  EXPECT_EQ(r.exit_code, 1);
  // The exit code alone is not enough: Qt aborts the process when its platform plugin cannot
  // start, and this tells an orderly exit from such an abort.
  EXPECT_FALSE(r.crashed);
  EXPECT_THAT(r.err, HasSubstr("Setup wizard potrebuje graficky displej"));
}

TEST(WizardStart, HelpAndUnknownOptions) {
  WizardInstallation w;
  // Both runs go without a display, so the options must be answered before any window is needed. A
  // wrong option gives 2, unlike the 1 of a failed start.
  const auto help = w.run({"--help"}, false);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, HasSubstr("Setup wizard for Tarvo Launcher"));
  const auto bad = w.run({"--nevim"}, false);
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_THAT(bad.err, HasSubstr("unrecognized arguments: --nevim"));
}

TEST(WizardOnScreen, LauncherFirstRunOpensTheWizardWindow) {
  // Declared before the installation and so destroyed after it.
  test_support::XvfbDisplay display(1600, 1000);
  ASSERT_FALSE(display.name().empty());
  WizardInstallation w;
  RunOptions o;
  o.working_directory = w.inst.home();
  o.extra_env = {{"QT_QPA_PLATFORM", "xcb"}};
  // The launcher is expected to end by itself with 0 while the wizard runs on as another process.
  // That is why the window is then looked up by title and not by process id.
  const auto launcher = test_support::run_program(w.inst.executable(), {}, o);
  EXPECT_EQ(launcher.exit_code, 0) << launcher.err;

  const std::string window = window_named("Tarvo Launcher - prvni nastaveni");
  ASSERT_FALSE(window.empty()) << "the wizard window did not appear";
  screenshot("wizard-first-run.png");
  EXPECT_THAT(read_file(w.log_file()), HasSubstr("[STARTUP] Chybí hlavní config -> spouštím setup wizard"));
  EXPECT_THAT(read_file(w.log_file()), HasSubstr("SETUP WIZARD"));
  end_owner_of(window);
}

TEST(WizardOnScreen, SavedWithTheKeyboardThenTheLauncherStarts) {
  test_support::XvfbDisplay display(1600, 1000);
  ASSERT_FALSE(display.name().empty());
  WizardInstallation w;
  // Known values, from which the saved config is checked further down. The folders root lies in
  // the installation's home, so the client folders are created there too.
  write_file(w.inst.root() / TEMPLATE,
             R"({"technik_jmeno": "Velko Mirdo", "spreadsheet_id": "abc123",
                 "web_app_url": "https://script.example/exec", "folders_root_path": ")" +
                 (w.inst.home() / "Prace").string() + R"(", "automation": {"send_sms": false}})");
  write_file(w.data() / "Technik" / "google_api_key.json",
             R"({"type": "service_account", "project_id": "tarvo", "client_email": "sa@tarvo.iam"})");

  // A QProcess of the test's own, because run() returns only once the wizard has ended, and here
  // keys must be typed while it is open.
  QProcess wizard;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  wizard.setProcessEnvironment(env);
  wizard.setWorkingDirectory(QString::fromStdString(w.inst.root().string()));
  wizard.start(QString::fromStdString(w.inst.executable().string()), {"--run-task", "setup_wizard_internal"});
  ASSERT_TRUE(wizard.waitForStarted(5000));
  const std::string window = window_of(wizard.processId());
  ASSERT_FALSE(window.empty());
  screenshot("wizard-filled-from-template.png");

  // From the technician's name field back to "Ulozit config".
  keys(window, "shift+Tab shift+Tab space");
  // The box appears after saving, so waiting for it puts the file checks below after the write.
  const std::string box = window_named("Setup hotov");
  ASSERT_FALSE(box.empty()) << "no confirmation after saving";
  screenshot("wizard-saved.png");
  const fs::path config = w.data() / "Technik" / "config.json";
  ASSERT_TRUE(fs::exists(config));
  const runtime::Json saved = runtime::read_json_file(config);
  // These values are derived and not copied: the name gets a suffix for the signature, the id
  // abc123 is set into a full sheet address, and the name becomes the last part of the server
  // path. Backslashes are doubled only by C++ escaping.
  EXPECT_EQ(saved["technik_podpis"], "Velko Mirdo, Linkora technik");
  EXPECT_EQ(saved["sheets_url"], "https://docs.google.com/spreadsheets/d/abc123/edit");
  EXPECT_EQ(saved["server_path"], "\\\\192.168.88.254\\Linkora-Praha\\Velko Mirdo");
  EXPECT_TRUE(fs::is_directory(w.inst.home() / "Prace" / "Klienti"));
  keys(box, "Return");
  // The box must be gone before the next keys are sent, or they could land in it instead of the
  // wizard.
  EXPECT_TRUE(wait_for([] { return !window_shown("Setup hotov"); }));

  // Focus is back on "Ulozit config"; the next button saves and starts the launcher.
  keys(window, "Tab space");
  // The exit code below means something only once the process has finished.
  ASSERT_TRUE(wizard.waitForFinished(20000)) << "the wizard stayed open";
  EXPECT_EQ(wizard.exitCode(), 0);
  // The launcher outlives the wizard that started it, so it too is found by title and ended
  // through its window.
  const std::string launcher = window_named("Tarvo – Launcher");
  ASSERT_FALSE(launcher.empty()) << "the launcher did not come up";
  screenshot("launcher-after-wizard.png");
  EXPECT_THAT(read_file(w.log_file()), HasSubstr("Logger initialized for launcher_app"));
  end_owner_of(launcher);
}

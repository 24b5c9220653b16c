#include "runtime/launcher_logger.h"
#include "runtime/runtime_roots.h"
#include "support/installation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace runtime;
namespace ll = runtime::launcher_log;
using test_support::read_file;
using test_support::TestInstallation;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

namespace {

struct LauncherLogTest : ::testing::Test {
  LauncherLogTest() {
    log_file = set_log_file("Logs/log.txt");
    ll::attach_ui_console([this](const std::string& line) { console.push_back(line); });
  }
  std::vector<std::string> file_lines() const {
    auto lines = split(read_file(log_file), '\n');
    lines.pop_back();
    return lines;
  }
  TestInstallation inst;
  fs::path log_file;
  std::vector<std::string> console;
};

// Year first for the launcher's stamp, day first with dots for the task-side one. Both are 22
// characters long with the brackets and the final space: 1 + 19 + 1 + 1. Checks that cut a file
// line at 22 depend on this.
constexpr const char* kStamp = R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] )";
constexpr const char* kTaskStamp = R"(\[[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\] )";

// Regex of a line without its launcher timestamp; the message is taken literally.
std::string structured(const std::string& context, const std::string& level, const std::string& message) {
  std::string quoted;
  for (const char c : message) {
    // A backslash goes before every character with a meaning in a regex, so "[SYS]" matches the
    // brackets themselves and not one letter out of three. Context and level are inserted as they
    // are and must be free of such characters.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  return "\\[" + context + "\\] \\[" + level + "\\] " + quoted;
}

}  // namespace

TEST_F(LauncherLogTest, LevelsGiveStructuredLinesOnConsoleAndInTheFile) {
  ll::log_step("Spouštím");
  ll::log_warn("⚠️ Pozor");
  ll::log_err("❌ Chyba");
  ASSERT_EQ(console.size(), 3u);
  EXPECT_THAT(console[0], MatchesRegex(kStamp + structured("launcher_app", "STEP", "Spouštím")));
  EXPECT_THAT(console[1], MatchesRegex(kStamp + structured("launcher_app", "WARN", "⚠️ Pozor")));
  EXPECT_THAT(console[2], MatchesRegex(kStamp + structured("launcher_app", "ERROR", "❌ Chyba")));
  const auto lines = file_lines();
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The file line is the console line behind the task-side timestamp.
    EXPECT_THAT(lines[i], MatchesRegex(std::string(kTaskStamp) + ".*"));
    // Cutting the 22 characters of the task-side stamp has to leave exactly the console line,
    // launcher timestamp included.
    EXPECT_EQ(lines[i].substr(22), console[i]);
  }
}

// Setting an empty context means going back to launcher_app, both in the getter and in the next
// line written.
TEST_F(LauncherLogTest, ContextTable) {
  struct Case {
    const char* set;
    const char* shown;
  } cases[] = {{"posilani_sms", "posilani_sms"}, {"", "launcher_app"}, {"souhrnmesicu", "souhrnmesicu"}};
  for (const auto& c : cases) {
    ll::set_log_context(c.set);
    EXPECT_EQ(ll::log_context(), c.shown);
    ll::log_step("x");
    EXPECT_THAT(console.back(), MatchesRegex(kStamp + structured(c.shown, "STEP", "x")));
  }
}

TEST_F(LauncherLogTest, HeaderIsTwoStepLines) {
  ll::log_header("START");
  ASSERT_EQ(console.size(), 2u);
  // The rule of 80 signs and the title are separate entries, each with its own stamp, context and
  // level.
  EXPECT_THAT(console[0], MatchesRegex(kStamp + structured("launcher_app", "STEP", std::string(80, '='))));
  EXPECT_THAT(console[1], MatchesRegex(kStamp + structured("launcher_app", "STEP", "START")));
  EXPECT_EQ(file_lines().size(), 2u);
}

TEST_F(LauncherLogTest, SystemInputAndSpawnLines) {
  ll::log_sys("Launcher připraven");
  ll::log_in("ano");
  // The flags are printed as eight upper-case hex digits and the command as a list of quoted
  // arguments, so an argument's limits stay visible.
  ll::log_spawn("QProcess", false, 0x08000000u, "/opt/tarvo",
                {"/opt/tarvo/tarvo-launcher", "--run-task", "posilani_sms"});
  ASSERT_EQ(console.size(), 3u);
  EXPECT_THAT(console[0], MatchesRegex(kStamp + structured("launcher_app", "STEP", "[SYS] Launcher připraven")));
  EXPECT_THAT(console[1], MatchesRegex(kStamp + structured("launcher_app", "STEP", "[IN] ano")));
  EXPECT_THAT(console[2],
              MatchesRegex(kStamp + structured("launcher_app", "STEP",
                                               "[SPAWN] engine=QProcess shell=false creationflags=0x08000000 "
                                               "cwd=/opt/tarvo cmd=['/opt/tarvo/tarvo-launcher', '--run-task', "
                                               "'posilani_sms']")));
  struct Case {
    std::uint32_t flags;
    const char* text;
  } flags[] = {{0, "creationflags=0x00000000 "},
               {0xABCu, "creationflags=0x00000ABC "},
               {0xFFFFFFFFu, "creationflags=0xFFFFFFFF "}};
  for (const auto& c : flags) {
    EXPECT_THAT(ll::format_spawn_line("QProcess", true, c.flags, "", {}), ::testing::HasSubstr(c.text));
  }
  EXPECT_EQ(ll::format_spawn_line("QProcess", true, 0, "c", {}),
            "[SPAWN] engine=QProcess shell=true creationflags=0x00000000 cwd=c cmd=[]");
}

TEST_F(LauncherLogTest, ABrokenConsoleNeverStopsTheLineReachingTheFile) {
  // First a callback that throws, then none at all; neither may reach the caller or cost the line
  // in the file.
  ll::attach_ui_console([](const std::string&) { throw std::runtime_error("konzole pryč"); });
  EXPECT_NO_THROW(ll::log_err("❌ i tak v souboru"));
  ll::attach_ui_console(nullptr);
  EXPECT_NO_THROW(ll::log_step("bez konzole"));
  const auto lines = file_lines();
  ASSERT_EQ(lines.size(), 2u);
  // One of the two stamps must be made a std::string, since two plain character pointers cannot be
  // added.
  EXPECT_THAT(lines[0], MatchesRegex(kTaskStamp + std::string(kStamp) +
                                     structured("launcher_app", "ERROR", "❌ i tak v souboru")));
  EXPECT_THAT(lines[1],
              MatchesRegex(kTaskStamp + std::string(kStamp) + structured("launcher_app", "STEP", "bez konzole")));
}

TEST_F(LauncherLogTest, SetupTakesTheSharedLogTheAppRedirectAndTheConsole) {
  // A foreign context and the fixture's console are in place beforehand, so the checks show that
  // setup replaces both.
  ll::set_log_context("jiny");
  std::vector<std::string> window;
  ll::setup_launcher_logging(Json::parse(R"({"log_file": "Logs/launcher.txt"})"),
                             [&window](const std::string& line) { window.push_back(line); });
  EXPECT_EQ(ll::log_context(), "launcher_app");
  // The relative path from the settings is resolved under the logs folder of the data root.
  EXPECT_EQ(current_log_file(), get_logs_root() / "launcher.txt");
  ASSERT_EQ(window.size(), 1u);
  EXPECT_THAT(window[0],
              MatchesRegex(kStamp + structured("launcher_app", "STEP", "Logger initialized for launcher_app")));
  EXPECT_TRUE(console.empty());  // the earlier console is replaced
  const auto redirected = split(read_file(get_logs_root() / "launcher.txt"), '\n');
  // The first line of the new file is already the setup message, so the redirect took effect
  // before it was logged.
  EXPECT_EQ(redirected.at(0).substr(22), window[0]);

  // Without app.log_file the shared log file of the data root.
  ll::setup_launcher_logging(Json::object(), nullptr);
  EXPECT_EQ(current_log_file(), get_logs_root() / "log.txt");
}

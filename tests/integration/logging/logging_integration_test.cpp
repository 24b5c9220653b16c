// The loggers, the secrets and the child output protocol in real task
// processes: the fixture program run from a temporary installation.

#include "platform/platform.h"
#include "runtime/child_output_protocol.h"
#include "runtime/config_utils.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/runtime_roots.h"
#include "runtime/secrets.h"
#include "support/installation.h"
#include "support/output_checks.h"
#include "support/process_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using namespace runtime;
using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Task names installed with the fixture program; the tests below pick one with --run-task.
const std::vector<std::string> kFixtures = {"log_many", "log_demo", "use_secret", "announce_steps"};

struct FixtureInstallation {
  FixtureInstallation() { inst.use_fixture_program(kFixtures); }

  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) const {
    options.working_directory = inst.home();
    RunResult r = run_program(inst.executable(), args, options);
    r.out = test_support::printed_text(r.out);
    r.err = test_support::printed_text(r.err);
    return r;
  }
  fs::path shared_log() const { return inst.default_data_root() / "Logs" / "log.txt"; }
  fs::path main_config() const { return inst.default_data_root() / "Technik" / "config.json"; }

  static test_support::InstallationOptions options() {
    test_support::InstallationOptions o;
    o.data_root_saved = true;
    return o;
  }

  TestInstallation inst{options()};
};

// Drops just one empty piece at the end, the one left by the final newline: "a\nb\n" gives two
// lines, while a blank line in the middle still counts and makes a comparison fail.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines = split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// "[dd.mm.yyyy hh:mm:ss] " at the start of a task-side file line.
bool starts_with_task_stamp(std::string_view line) {
  // A '0' stands for any digit and every other character must match itself, so only the form is
  // checked, not the range of day or hour. The shape is 22 characters long, which is where the
  // substr(22) calls in the tests come from.
  constexpr std::string_view shape = "[00.00.0000 00:00:00] ";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

// The message the log_many fixture writes as line i.
std::string log_many_message(const std::string& tag, int i) {
  const std::size_t width = i % 97 == 0 ? 9000 : 40 + static_cast<std::size_t>(i % 50);
  std::string payload;
  while (payload.size() < width) payload += "žluťoučký-kůň-";
  return tag + "-" + std::to_string(i) + "-" + payload + "-konec";
}

}  // namespace

TEST(SharedLogFile, TwoProcessesAppendingAtOnceKeepEveryLineWhole) {
  FixtureInstallation f;
  constexpr int kLines = 10000;
  std::vector<std::unique_ptr<platform::ChildProcess>> children;
  for (const char* tag : {"A", "B"}) {
    platform::ProcessLaunch process_launch;
    process_launch.program = runtime::path_to_utf8(f.inst.executable());
    process_launch.args = {"--run-task", "log_many", tag, std::to_string(kLines)};
    process_launch.working_directory = runtime::path_to_utf8(f.inst.home());
    process_launch.stdio = platform::ChildStdio::null_all;
    children.push_back(platform::start_process(process_launch));
  }
  for (auto& child : children) {
    EXPECT_EQ(child->wait(), 0);
  }

  const auto lines = lines_of(read_file(f.shared_log()));
  ASSERT_EQ(lines.size(), 2u * kLines);
  std::map<std::string, int> next{{"A", 0}, {"B", 0}};
  int interleavings = 0;
  std::string previous_tag;
  for (const auto& line : lines) {
    ASSERT_TRUE(starts_with_task_stamp(line)) << line.substr(0, 80);
    const std::string message = line.substr(22);
    const std::string tag = message.substr(0, 1);
    ASSERT_TRUE(next.count(tag)) << message.substr(0, 80);
    // Each process's lines arrive whole and in its own order.
    ASSERT_EQ(message, log_many_message(tag, next[tag])) << "line of " << tag << " number " << next[tag];
    ++next[tag];
    interleavings += (!previous_tag.empty() && tag != previous_tag);
    previous_tag = tag;
  }
  EXPECT_EQ(next["A"], kLines);
  EXPECT_EQ(next["B"], kLines);
  std::cout << "[ info ] the two writers took turns " << interleavings << " times\n";
}

TEST(TaskOutput, AnnouncementFollowsTheSwitchAndNeverReachesTheLogFile) {
  struct Case {
    const char* value;  // nullptr: unset
    bool announced;
  } cases[] = {{nullptr, false}, {"Off", false}, {" 0 ", false}, {"1", true}};
  const std::string bar(80, '=');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // A new installation for each case, so the shared log holds the lines of this run alone.
    FixtureInstallation f;
    RunOptions o;
    if (c.value) {
      o.extra_env = {{"TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", c.value}};
    } else {
      // Without the removal, a value set in the environment of the test run would reach the child.
      o.remove_env = {"TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL"};
    }
    const RunResult r = f.run({"--run-task", "log_demo"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> expected = {bar, "START", bar, "✅ Hotovo", "⚠️ Pozor"};
    if (c.announced) {
      expected.insert(expected.begin(), "@@LOG_CONTEXT@@ log_demo");
    }
    EXPECT_EQ(lines_of(r.out), expected);
    std::vector<std::string> logged;
    // The same five messages are expected in every case, so an announcement written to the file
    // would show up as an extra element.
    for (const auto& line : lines_of(read_file(f.shared_log()))) logged.push_back(line.substr(22));
    EXPECT_THAT(logged, ElementsAre(bar, "START", bar, "✅ Hotovo", "⚠️ Pozor"));
  }
}

TEST(TaskOutput, AnUnwritableLogFolderLeavesTheTaskRunning) {
  FixtureInstallation f;
  // A plain file takes the folder's name, so log.txt cannot be created below it whatever rights
  // the user has.
  write_file(f.inst.default_data_root() / "Logs", "není složka");
  const RunResult r = f.run({"--run-task", "log_demo"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lines_of(r.out).size(), 5u);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(f.inst.default_data_root() / "Logs"), "není složka");
}

TEST(TaskOutput, ContextsOfNestedStepsThroughTheReader) {
  FixtureInstallation f;
  RunOptions o;
  o.extra_env = {{"TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1"}};
  const RunResult r = f.run({"--run-task", "announce_steps"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // What the launcher would do with the lines, with the context it starts from.
  std::string context = context_name_for_task_path(placeholder_script_path("announce_steps"));
  std::vector<std::string> logged;
  std::vector<std::string> progress;
  for (const auto& line : split(r.out, '\n')) {
    // split removed the newline, so it is put back. The empty piece after the last line goes in as
    // a bare newline and must add nothing to either list.
    const ChildLineAction action = handle_child_output_line(line + "\n");
    switch (action.kind) {
      case ChildLineKind::set_context:
        context = action.text;
        break;
      case ChildLineKind::log:
        logged.push_back(context + ": " + action.text);
        break;
      case ChildLineKind::set_progress:
        progress.push_back(std::to_string(action.progress_line) + " " + action.text);
        break;
      case ChildLineKind::clear_progress:
        progress.push_back("DONE");
        break;
      case ChildLineKind::hide_progress:
        progress.push_back("HIDE");
        break;
      case ChildLineKind::ignore:
        break;
    }
  }
  // The second line is back under the outer name, which shows that the context is restored when
  // the nested step ends.
  EXPECT_THAT(logged, ElementsAre("krok_jedna: v kroku", "announce_steps: zpět"));
  EXPECT_THAT(progress, ElementsAre("1 ⏳ 1/2", "2 |██░░|", "DONE"));
}

TEST(Secrets, KeyWorksPlainAndProtectedAndNeverShowsUp) {
  FixtureInstallation f;
  const std::string key = "PLAIN-klic-1234567";
  write_file(f.main_config(), "{\n  \"httpsms_api_key\": \"" + key + "\"\n}\n");
  const auto nowhere = [&](const RunResult& r) {
    EXPECT_THAT(r.out, Not(HasSubstr(key)));
    EXPECT_THAT(r.err, Not(HasSubstr(key)));
    EXPECT_THAT(read_file(f.shared_log()), Not(HasSubstr(key)));
  };

  const RunResult plain = f.run({"--run-task", "use_secret"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_THAT(plain.out, HasSubstr("✅ API klíč načten (18 znaků)"));
  nowhere(plain);

  // The settings dialog's save: loaded with defaults, written back.
  write_main_config(load_main_config_or_empty(default_main_config()));
  const std::string stored = read_file(f.main_config());
  EXPECT_THAT(stored, Not(HasSubstr(key)));
  EXPECT_TRUE(is_protected_secret(Json::parse(stored)["httpsms_api_key"].get<std::string>()));
  const RunResult sealed = f.run({"--run-task", "use_secret"});
  EXPECT_EQ(sealed.exit_code, 0) << sealed.err;
  EXPECT_THAT(sealed.out, HasSubstr("✅ API klíč načten (18 znaků)"));
  nowhere(sealed);

  // A hand edit that breaks the line of the key: the error names the place, not the key.
  write_file(f.main_config(), "{\n  \"httpsms_api_key\": \"" + key + "\n}\n");
  const RunResult broken = f.run({"--run-task", "use_secret"});
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_THAT(broken.err, HasSubstr("Nejde načíst JSON konfiguraci"));
  nowhere(broken);
}

TEST(Secrets, AValueProtectedForSomeoneElseCountsAsMissing) {
  FixtureInstallation f;
  {
    // The other configuration home applies only inside this block. The value is protected under
    // it, and the task then runs with the previous environment, where it cannot be read.
    test_support::ScopedEnv other;
    other.set("XDG_CONFIG_HOME", (f.inst.home() / "jiny-pocitac").string());
    write_main_config(Json{{"httpsms_api_key", "cizi-klic-99"}});
  }
  const RunResult r = f.run({"--run-task", "use_secret"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("❌ V config.json chybí httpsms_api_key."));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("cizi-klic-99")));
}

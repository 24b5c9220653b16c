// The real executable and the fixture program, run from temporary
// installations with their own profile folders.

#include "support/installation.h"
#include "support/on_each_system.h"
#include "support/output_checks.h"
#include "support/process_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using test_support::InstallationOptions;
using test_support::run_program;
using test_support::TestInstallation;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the launcher executable, or a fixture program in its place, as a child process and checks
// exit status and exact output. Both kinds of installation start from these options;
// FixtureInstallation then swaps in the fixture tasks. The tests tell two failures apart: status 3
// when the task id or the registry cannot be used and nothing runs, and status 1 when a started
// task fails. The wizard path given to --run-script is covered last.
InstallationOptions real_executable() {
  InstallationOptions o;
  o.link_executable = true;
  o.in_process = false;
  return o;
}

const std::vector<std::string> kFixtures = {"noop", "echo_args",      "mixed_lines", "exit_with",
                                            "fail", "registry_abort", "echo_stdin",  "nested"};

// Must outlive the children it starts, since inst holds the folders they run in. Input defaults to
// empty text, so a task that reads standard input has nothing to read unless the test supplies it.
struct FixtureInstallation {
  FixtureInstallation() : inst(real_executable()) { inst.use_fixture_program(kFixtures); }
  test_support::RunResult run(std::vector<std::string> args, const std::string& input = {}) {
    test_support::RunOptions o;
    o.standard_input = input;
    o.working_directory = inst.home();
    return run_program(inst.executable(), args, o);
  }
  TestInstallation inst;
};

}  // namespace

TEST(RealExecutable, UnknownTaskIdEndsWithStatusThreeAndRunsNothing) {
  TestInstallation inst(real_executable());
  const auto r = run_program(inst.executable(), {"--run-task", "neexistuje"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("neexistuje"));
  // Nothing ran, so nothing was written into the profile or a data root.
  EXPECT_FALSE(std::filesystem::exists(inst.local_app_data()));
  EXPECT_FALSE(std::filesystem::exists(inst.default_data_root()));
}

TEST(RealExecutable, RunTaskWithoutAnIdIsTheLauncherMode) {
  TestInstallation inst(real_executable());
  // Without a configuration the launcher hands over to the wizard; with no
  // display at all the wizard ends at once instead of waiting for a
  // technician on an invisible window.
  test_support::RunOptions no_display;
  no_display.extra_env = {{"QT_QPA_PLATFORM", "xcb"}};
  no_display.remove_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  // Both runs get the same environment, so equal status and error text show that a lone --run-task
  // is treated like no arguments at all, not as an empty task id.
  const auto alone = run_program(inst.executable(), {"--run-task"}, no_display);
  const auto none = run_program(inst.executable(), {}, no_display);
  EXPECT_FALSE(alone.timed_out);
  EXPECT_EQ(alone.exit_code, none.exit_code);
  EXPECT_EQ(alone.err, none.err);
  EXPECT_THAT(alone.err, Not(HasSubstr("Neznámý task_id")));
}

TEST(RealExecutable, BrokenRegistryEndsTaskModeWithStatusThree) {
  // Each case breaks loading at a different point. In the invalid UTF-8 case \xC3 opens a two-byte
  // sequence that \x28 cannot continue. The byte-order mark stands before otherwise valid JSON,
  // and "[]" is valid JSON whose top level is not an object.
  struct Case {
    const char* name;
    const char* content;  // nullptr: no cesty.json
  } cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"not json", "{scripts"},
      {"invalid utf-8", "{\"a\": \"\xC3\x28\"}"},
      {"byte-order mark", "\xEF\xBB\xBF{\"scripts\": {}}"},
      {"array", "[]"},
  };
  for (const auto& c : cases) {
    TestInstallation inst(real_executable());
    // The empty string is not a null pointer, so "empty" writes a file of no bytes and only
    // "missing" takes the file away.
    if (c.content) {
      test_support::write_file(inst.registry_path(), c.content);
    } else {
      std::filesystem::remove(inst.registry_path());
    }
    const auto r = run_program(inst.executable(), {"--run-task", "posilani_sms"});
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_FALSE(r.crashed) << c.name;
    EXPECT_EQ(r.exit_code, 3) << c.name;
    EXPECT_THAT(r.err, HasSubstr("cesty.json")) << c.name;
  }
}

TEST(RealExecutable, ScriptsOfTheWrongTypeAbortTheTaskThatNeedsThem) {
  FixtureInstallation f;
  f.inst.patch_registry(R"({"scripts": {"registry_abort": {"entry_module": "fixtures.registry_abort"}},
                             "klic_ktery_neexistuje": {"x": 1}})");
  const auto r = f.run({"--run-task", "registry_abort"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "before abort\n");  // the fixture's own bytes
  EXPECT_EQ(test_support::printed_text(r.err),
            "❌ Klíč 'klic_ktery_neexistuje' v souboru 'cesty.json' musí být neprázdný text. Očekávaný soubor: " +
                runtime::path_to_utf8(f.inst.registry_path()) + "\n");
}

TEST(FixtureChild, RegistryAbortEndsWithStatusOneAndTheMessage) {
  FixtureInstallation f;
  const auto r = f.run({"--run-task", "registry_abort"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "before abort\n");  // the task ended at the abort
  EXPECT_EQ(test_support::printed_text(r.err),
            "❌ V souboru 'cesty.json' chybí klíč 'klic_ktery_neexistuje'. Očekávaný soubor: " +
                runtime::path_to_utf8(f.inst.registry_path()) + "\n");
}

TEST(FixtureChild, ExitStatusesAndArguments) {
  FixtureInstallation f;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err_part;
  } cases[] = {
      {{"--run-task", "noop"}, 0, "", ""},
      {{"--run-task", "exit_with", "7"}, 7, "exiting\n", ""},
      {{"--run-task", "exit_with", "0"}, 0, "exiting\n", ""},
      {{"--run-task", "fail"}, 1, "", "Něco se pokazilo"},
  };
  for (const auto& c : cases) {
    const auto r = f.run(c.args);
    EXPECT_EQ(r.exit_code, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out);
    // An empty err_part is found in any text, so only the "fail" case really checks standard error
    // here.
    EXPECT_THAT(r.err, HasSubstr(c.err_part));
  }
  // The task receives its own path as the first argument. "a b" must arrive as one argument, and
  // "--x" after the id belongs to the task, not to the launcher.
  const auto args = f.run({"--run-task", "echo_args", "a b", "--x"});
  EXPECT_EQ(args.out,
            "arg=" + (f.inst.root() / "_embedded_tasks" / "echo_args.task").string() + "\narg=a b\narg=--x\n");
}

TEST(FixtureChild, ReadsStandardInputToItsEnd) {
  FixtureInstallation f;
  const auto r = f.run({"--run-task", "echo_stdin"}, "ano\nžluťoučký kůň\n");
  EXPECT_EQ(r.exit_code, 0);
  // The newline that ends the input does not produce an extra empty "got=" line before "eof".
  EXPECT_EQ(r.out, "got=ano\ngot=žluťoučký kůň\neof\n");
}

TEST(FixtureChild, NestedChildWithPassThroughKeepsLinesInOrder) {
  FixtureInstallation f;
  const auto r = f.run({"--run-task", "nested", "mixed_lines"});
  EXPECT_EQ(r.exit_code, 0);
  const std::vector<std::string> lines = {"first", "second", "third", "fourth", "to-stderr", "bad-\xEF\xBF\xBD-byte"};
  // The collected lines end in "\n"; printed, they end as the system's
  // text-mode stream ends them, and a CR the child wrote never reaches them.
  std::string collected, printed;
  for (const auto& line : lines) {
    collected += line + "\n";
    printed += line + test_support::text_line_end();
  }
  collected += "no-line-end";
  printed += "no-line-end";
  EXPECT_EQ(r.out, printed + "nested exit=0 bytes=" + std::to_string(collected.size()) + "\n");
  if (!test_support::on_windows) {
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
}

TEST(SetupWizardMode, OnlyTheWizardPathIsAccepted) {
  TestInstallation inst(real_executable());
  // Any other path is refused with status 1, even one inside the installation root.
  const auto other = run_program(inst.executable(), {"--run-script", (inst.root() / "jiny.task").string()});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_THAT(other.err, HasSubstr("setup wizard"));
  // The wizard path in another letter case is the wizard (asked for its help,
  // so that no window opens).
  const auto wizard =
      run_program(inst.executable(),
                  {"--run-script", (inst.root() / "_OURS" / "skripty" / "SETUP_WIZARD.task").string(), "--help"});
  EXPECT_EQ(wizard.exit_code, 0);
  EXPECT_THAT(wizard.out, HasSubstr("Setup wizard for Tarvo Launcher"));
}

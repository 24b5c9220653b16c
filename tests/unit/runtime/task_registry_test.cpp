#include "runtime/task_registry.h"
#include "runtime/child_process.h"
#include "runtime/errors.h"
#include "runtime/task_mode.h"
#include "support/installation.h"
#include "support/on_each_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace runtime;
using test_support::TestInstallation;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Holds an installation whose cesty.json is the given text. Keep the object in scope for as long
// as the registry functions are called, since they look for the file by themselves.
struct Registry {
  explicit Registry(const std::string& text) : inst(test_support::bare_installation()) {
    inst.write("_ours/Config/cesty.json", text);
  }
  TestInstallation inst;
};

// An installation in which this test program stands in for the executable, so
// that it can run its own fixture tasks as children.
struct SelfInstallation {
  SelfInstallation() : inst(test_support::bare_installation()) {
    inst.link_program(test_support::current_test_program(), "tarvo-launcher" TARVO_EXECUTABLE_SUFFIX);
    inst.write("_ours/Config/cesty.json", R"({"scripts": {
        "mixed_lines": {"entry_module": "fixtures.mixed_lines"},
        "exit_with": {"entry_module": "fixtures.exit_with"},
        "fail": {"entry_module": "fixtures.fail"},
        "print_env": {"entry_module": "fixtures.print_env"},
        "other_line_ends": {"entry_module": "fixtures.other_line_ends"}}})");
  }
  TestInstallation inst;
};

}  // namespace

// Six descriptors go in and four come out, in the order of the JSON text: " jen_modul " is
// trimmed, while the empty key and the null value give no entry.
TEST(TaskRegistry, BuiltFromScriptsPlusTheWizard) {
  Registry r(R"({"scripts": {
      "posilani_sms": {"task_id": "sms_denni", "source_path": "_ours/Skripty/posilani_sms.task"},
      " jen_modul ": {"entry_module": "_ours.Skripty.jen_modul"},
      "prazdny_text": "   ",
      "": "ignored.task",
      "nic": null,
      "setup_wizard_internal": "jinde/wizard.task"}})");
  const TaskRegistry registry = build_task_registry();
  std::vector<std::string> ids;
  for (const auto& e : registry.entries()) ids.push_back(e.task_id);
  EXPECT_THAT(ids, ElementsAre("sms_denni", "jen_modul", "prazdny_text", "setup_wizard_internal"));

  const fs::path root = r.inst.root();
  // An explicit task_id replaces the key as the id. The module name is derived from the source
  // path: the extension goes and the slashes become dots, so _ours/Skripty/posilani_sms.task gives
  // _ours.Skripty.posilani_sms.
  EXPECT_EQ(*registry.find("sms_denni"),
            (TaskRegistryEntry{"sms_denni", "_ours/Skripty/posilani_sms.task",
                               root / "_ours" / "Skripty" / "posilani_sms.task", "_ours.Skripty.posilani_sms"}));
  // With no source_path the source text stays empty and the entry gets a placeholder path under
  // _embedded_tasks, so that a module-only task can still be addressed by a path.
  EXPECT_EQ(
      *registry.find("jen_modul"),
      (TaskRegistryEntry{"jen_modul", "", root / "_embedded_tasks" / "jen_modul.task", "_ours.Skripty.jen_modul"}));
  // Blank text is accepted, not skipped as null is: nothing is added to the root, so the root
  // itself becomes the path.
  EXPECT_EQ(registry.find("prazdny_text")->source_path, root);
  // The built-in wizard entry replaces what cesty.json says about it.
  EXPECT_EQ(*registry.find("setup_wizard_internal"),
            (TaskRegistryEntry{"setup_wizard_internal", "_ours/Skripty/setup_wizard.task",
                               root / "_ours" / "Skripty" / "setup_wizard.task", "_ours.Skripty.setup_wizard"}));
  // Once a task_id is given, the key no longer finds the entry. A miss returns a null pointer, so
  // test the result before dereferencing it.
  EXPECT_EQ(registry.find("posilani_sms"), nullptr);
}

TEST(TaskRegistry, FailuresOfTheRegistryFile) {
  // The same failure has the same kind and text as for a path key.
  struct Case {
    const char* registry;
    runtime::RegistryFailure kind;
    std::string head;
  } cases[] = {
      {"[1]", runtime::RegistryFailure::file_not_object, "❌ Soubor 'cesty.json' musí obsahovat JSON objekt."},
      {R"({"scripts": {"spatny": 5}})", runtime::RegistryFailure::descriptor_invalid,
       "❌ Klíč 'scripts.spatny' v souboru 'cesty.json' musí být text nebo objekt."},
  };
  for (const auto& c : cases) {
    Registry r(c.registry);
    try {
      build_task_registry();
      FAIL() << c.registry;
    } catch (const runtime::RegistryError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.head + " Očekávaný soubor: " + r.inst.registry_path().string());
    }
  }
  {
    TestInstallation inst(test_support::bare_installation());
    try {
      build_task_registry();
      FAIL() << "no cesty.json";
    } catch (const runtime::RegistryError& e) {
      EXPECT_EQ(e.kind(), runtime::RegistryFailure::file_missing);
    }
  }
}

TEST(TaskRegistry, TaskIdOfAPathByWindowsRules) {
  Registry r(R"({"scripts": {
      "posilani_sms": {"task_id": "sms_denni", "source_path": "_ours/Skripty/posilani_sms.task"},
      "jen_modul": {"entry_module": "_ours.Skripty.jen_modul"},
      "prazdny": ""}})");
  const fs::path root = r.inst.root();
  EXPECT_EQ(resolve_task_id_for_script(root / "_ours" / "Skripty" / "posilani_sms.task"), "sms_denni");
  // The comparison ignores case in folders, file name and extension alike, even where the file
  // system itself distinguishes it.
  EXPECT_EQ(resolve_task_id_for_script(root / "_OURS" / "skripty" / "POSILANI_SMS.Task"), "sms_denni");
  // Parent segments are folded before comparing, so Skripty/../Skripty counts as Skripty.
  EXPECT_EQ(resolve_task_id_for_script(root / "_ours" / "Skripty" / ".." / "Skripty" / "posilani_sms.task"),
            "sms_denni");
  EXPECT_EQ(resolve_task_id_for_script(root / "_EMBEDDED_TASKS" / "Jen_Modul.TASK"), "jen_modul");
  EXPECT_EQ(resolve_task_id_for_script(root), "prazdny");  // a blank text descriptor names the runtime root
  EXPECT_EQ(resolve_task_id_for_script(root / "_ours" / "Skripty" / "setup_wizard.task"), "setup_wizard_internal");
  // An unknown path gives an empty string, whereas an unknown id in the opposite direction, below,
  // throws LookupError. Callers have to handle the two differently.
  EXPECT_EQ(resolve_task_id_for_script(root / "jinde.task"), "");
  EXPECT_EQ(resolve_script_path_for_task("sms_denni"), root / "_ours" / "Skripty" / "posilani_sms.task");
  try {
    resolve_script_path_for_task("nic");
    FAIL();
  } catch (const LookupError& e) {
    EXPECT_STREQ(e.what(), "Neznamy task_id: nic");
  }
  const auto map = load_task_registry();
  EXPECT_EQ(map.at("jen_modul"), root / "_embedded_tasks" / "jen_modul.task");
}

TEST(ExecuteRegisteredTask, RunsTheEntryPointWithItsArguments) {
  Registry r(R"({"scripts": {
      "vlastni": {"entry_module": "test.vlastni"},
      "bez_modulu": {"source_path": "x.py"},
      "nenese": {"entry_module": "test.chybi"}}})");
  std::vector<std::string> seen;
  std::string seen_id;
  BuiltinTaskTable::register_task("test.vlastni", [&](TaskRun& run) {
    seen = run.argv;
    seen_id = run.task_id;
  });
  const TaskRun done = execute_registered_task("vlastni", {"a", "b c"});
  EXPECT_EQ(done.argv.front(), (r.inst.root() / "_embedded_tasks" / "vlastni.task").string());
  EXPECT_THAT(seen, ElementsAre((r.inst.root() / "_embedded_tasks" / "vlastni.task").string(), "a", "b c"));
  EXPECT_EQ(seen_id, "vlastni");
  // A main program that wants only its arguments gets the same list.
  BuiltinTaskTable::register_task("test.vlastni", [&](const std::vector<std::string>& argv) { seen = argv; });
  execute_registered_task("vlastni", {"d"});
  EXPECT_THAT(seen, ElementsAre((r.inst.root() / "_embedded_tasks" / "vlastni.task").string(), "d"));

  auto message_of = [](const std::string& id) {
    try {
      execute_registered_task(id);
    } catch (const UserError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message_of("nic"), "Neznamy task_id: nic");
  EXPECT_EQ(message_of("bez_modulu"), "Task bez_modulu nema embedded modul pro frozen beh.");
  EXPECT_THAT(message_of("nenese"), HasSubstr("test.chybi"));

  BuiltinTaskTable::register_task("test.vlastni", [](const std::vector<std::string>&) { throw TaskExit{7}; });
  try {
    execute_registered_task("vlastni");
    FAIL();
  } catch (const TaskExit& e) {
    EXPECT_EQ(e.code, 7);
  }
}

// What one run was asked or chose stays with that run: the next run of a
// task in the same process starts unasked, and each gets the services its
// caller gives.
TEST(ExecuteRegisteredTask, EachRunStartsFreshWithTheCallersServices) {
  Registry r(R"({"scripts": {"vlastni": {"entry_module": "test.vlastni"}}})");
  std::vector<bool> asked_at_start;
  int clients_made = 0;
  BuiltinTaskTable::register_task("test.vlastni", [&](TaskRun& run) {
    asked_at_start.push_back(run.stop.requested());
    run.stop.request();
    run.log_context = "jiny_kontext";
    EXPECT_EQ(run.services.http_client(), nullptr);
  });
  Services services;
  services.http = [&clients_made]() -> std::unique_ptr<HttpClient> {
    ++clients_made;
    return nullptr;
  };
  const TaskRun first = execute_registered_task("vlastni", {}, services);
  const TaskRun second = execute_registered_task("vlastni", {}, services);
  EXPECT_THAT(asked_at_start, ElementsAre(false, false));
  EXPECT_TRUE(first.stop.requested());
  EXPECT_TRUE(second.stop.requested());
  EXPECT_EQ(first.log_context, "jiny_kontext");
  EXPECT_EQ(clients_made, 2);
  // A copy of a run's stop request is the same request (the signal handler
  // and the pipeline hold copies).
  const TaskRun fresh;
  const StopRequest copy = fresh.stop;
  copy.request();
  EXPECT_TRUE(fresh.stop.requested());
}

TEST(ProcessModes, DecidedFromTheArguments) {
  // A switch counts only as the first argument and only with a target after it; otherwise the mode
  // is launcher and the arguments stay whole. When it counts, switch and target are removed:
  // --run-task x --flag y leaves --flag y.
  struct Case {
    std::vector<std::string> args;
    ProcessMode mode;
    std::string target;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, ProcessMode::launcher, "", {}},
      {{"--run-task"}, ProcessMode::launcher, "", {"--run-task"}},
      {{"--run-task", "posilani_sms"}, ProcessMode::task, "posilani_sms", {}},
      {{"--run-task", "x", "--flag", "y"}, ProcessMode::task, "x", {"--flag", "y"}},
      {{"--run-script", "w.task", "--migrate-legacy"}, ProcessMode::setup_wizard, "w.task", {"--migrate-legacy"}},
      {{"-platform", "offscreen"}, ProcessMode::launcher, "", {"-platform", "offscreen"}},
      {{"x", "--run-task", "y"}, ProcessMode::launcher, "", {"x", "--run-task", "y"}},
  };
  for (const auto& c : cases) {
    const auto inv = decide_process_mode(c.args);
    EXPECT_EQ(inv.mode, c.mode) << ::testing::PrintToString(c.args);
    EXPECT_EQ(inv.target, c.target);
    EXPECT_EQ(inv.args, c.rest);
  }
}

TEST(ApplicationIdentity, FromTheExecutableName) {
  // The folder is dropped, the name is lowercased and its variant word becomes the last part.
  // Spaces and hyphens work alike, and an .exe ending is ignored.
  EXPECT_EQ(application_identity_for("/opt/Tarvo Launcher VELKO"), "morvik.tarvo.launcher.velko");
  EXPECT_EQ(application_identity_for("C:/x/Tarvo-Launcher-Hrun.exe"), "morvik.tarvo.launcher.hrun");
  // With both variant words in the name, velko wins over hrun.
  EXPECT_EQ(application_identity_for("/x/velko-hrun"), "morvik.tarvo.launcher.velko");
  EXPECT_EQ(application_identity_for("/x/tarvo-launcher"), "morvik.tarvo.launcher");
}

TEST(ChildEnvironment, OverridesAndCopies) {
  EXPECT_EQ(child_env_overrides(), (Environment{{"TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1"}}));
  EXPECT_EQ(
      child_env_overrides("ui2", 2),
      (Environment{{"TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1"}, {"PROGRESS_MODE", "ui2"}, {"PROGRESS_LINES", "2"}}));
  const Environment base{{"A", "1"}, {"TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "0"}, {"B", "2"}};
  EXPECT_EQ(
      build_child_env(base, "ui2", std::nullopt),
      (Environment{{"A", "1"}, {"TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1"}, {"B", "2"}, {"PROGRESS_MODE", "ui2"}}));
  test_support::ScopedEnv env;
  env.set("TARVO_TEST_MARKER", "ano");
  const Environment from_process = build_child_env();
  EXPECT_NE(std::find(from_process.begin(), from_process.end(),
                      std::pair<std::string, std::string>{"TARVO_TEST_MARKER", "ano"}),
            from_process.end());
  // A Windows child starts hidden: SW_HIDE and CREATE_NO_WINDOW (0x08000000,
  // its documented value); elsewhere nothing of the kind exists.
  const HiddenStart hidden = hidden_start_settings();
  EXPECT_EQ(hidden.use_show_window, test_support::on_windows);
  EXPECT_EQ(hidden.creation_flags, test_support::on_windows ? 0x08000000u : 0u);
}

TEST(ChildCommand, RegisteredPathsRunAsTasks) {
  Registry r(R"({"scripts": {"posilani_sms": "_ours/Skripty/posilani_sms.task"}})");
  const fs::path exe = r.inst.executable();
  // The path is translated back to its id, so the child receives the id and not the path.
  const auto command = build_child_run_command(r.inst.root() / "_ours" / "Skripty" / "posilani_sms.task");
  EXPECT_EQ(command.program, exe);
  EXPECT_THAT(command.args, ElementsAre("--run-task", "posilani_sms"));
  const fs::path unknown = r.inst.root() / "cizi.task";
  try {
    build_child_run_command(unknown);
    FAIL();
  } catch (const UserError& e) {
    EXPECT_EQ(std::string(e.what()), "Bundled child task neni registrovany v cesty.json: " + unknown.string());
  }
  // The second argument permits a path that the registry does not know; it is then passed on
  // literally with --run-script.
  const auto script_form = build_child_run_command(unknown, true);
  EXPECT_THAT(script_form.args, ElementsAre("--run-script", unknown.string()));
}

TEST(NestedChild, PassThroughReturnsLinesInOrder) {
  SelfInstallation self;
  ::testing::internal::CaptureStdout();
  // The last argument turns on pass-through, which also collects the output; the one before it
  // turns on the status check.
  const auto result =
      run_script_subprocess(placeholder_script_path("mixed_lines"), std::nullopt, std::nullopt, true, false, true);
  const std::string echoed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.exit_code, 0);
  // Standard error lands in the same text as standard output. The invalid byte becomes the
  // three-byte replacement character, and the last line gains no line end.
  EXPECT_EQ(result.output, "first\nsecond\nthird\nfourth\nto-stderr\nbad-\xEF\xBF\xBD-byte\nno-line-end");
  EXPECT_EQ(echoed, result.output);  // every line went through to our own output
}

TEST(NestedChild, EveryLineEndOfTheChildRuleEndsALine) {
  SelfInstallation self;
  ::testing::internal::CaptureStdout();
  const auto result =
      run_script_subprocess(placeholder_script_path("other_line_ends"), std::nullopt, std::nullopt, true, false, true);
  const std::string echoed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "vt\nff\nnel\nls\nps\nrs\nend\n");
  EXPECT_EQ(echoed, result.output);
}

TEST(NestedChild, StatusAndCheck) {
  SelfInstallation self;
  ::testing::internal::CaptureStdout();
  EXPECT_NO_THROW(
      run_script_subprocess(placeholder_script_path("exit_with"), std::nullopt, std::nullopt, false, true, true));
  ::testing::internal::GetCapturedStdout();

  ::testing::internal::CaptureStdout();
  // GoogleTest allows one stdout capture at a time, so both the normal path and the catch block
  // must end it before another starts.
  try {
    run_script_subprocess(placeholder_script_path("fail"), std::nullopt, std::nullopt, false, true, true);
    ::testing::internal::GetCapturedStdout();
    FAIL() << "expected a failed check";
  } catch (const CalledProcessError& e) {
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.status(), 1);
    EXPECT_THAT(e.output(), HasSubstr("Něco se pokazilo"));
    // The exception's command lists the program first and then its arguments.
    EXPECT_THAT(e.command(), ElementsAre(self.inst.executable().string(), "--run-task", "fail"));
  }

  // Without pass-through the child shares our streams and only the status returns.
  ::testing::internal::CaptureStderr();
  const auto inherited = run_script_subprocess(placeholder_script_path("fail"));
  ::testing::internal::GetCapturedStderr();
  // With the check off, a failing status is a return value and not an exception.
  EXPECT_EQ(inherited.exit_code, 1);
  EXPECT_EQ(inherited.output, "");
}

TEST(NestedChild, ProtocolSwitchReachesTheChild) {
  SelfInstallation self;
  test_support::ScopedEnv env;
  // The two variables take different routes: the protocol switch is forced to 1 for the child
  // although the parent holds 0, while PROGRESS_MODE is not passed to the call and comes through
  // unchanged.
  env.set("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "0").set("PROGRESS_MODE", "ui2");
  ::testing::internal::CaptureStdout();
  const auto result =
      run_script_subprocess(placeholder_script_path("print_env"), std::nullopt, std::nullopt, false, false, true);
  ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(result.output, HasSubstr("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL=1\n"));
  EXPECT_THAT(result.output, HasSubstr("PROGRESS_MODE=ui2\n"));  // inherited from the parent
  EXPECT_THAT(result.output, HasSubstr("cwd=" + self.inst.root().string() + "\n"));
}

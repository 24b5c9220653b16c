// automatizace run as a real process from a temporary installation.
//
// The per-step behaviour runs the pipeline fixture program: the real
// pipeline with scripted tasks under the real entry modules of its three
// steps, each ending as the test tells it. Two tests run the real executable
// with the real steps: the VPN "up" through a ping script on the child's
// PATH, on Windows through the system's ping of the loopback address (or
// down, with no desktop to click), the copy against a fake Google
// for B1, the web app against a fake web app.

#include "fake_services/fake_google.h"
#include "fake_services/fake_web_app.h"
#include "integration/tasks/automatizace_output_checks.h"
#include "platform/test_only.h"
#include "runtime/child_process.h"
#include "runtime/config_utils.h"
#include "runtime/json_file.h"
#include "support/installation.h"
#include "support/live_child.h"
#include "support/on_each_system.h"
#include "support/output_checks.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using output_checks::count_of;
using output_checks::in_order;
using runtime::Json;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// A path as the program names it: UTF-8, in the system's separators.
std::string shown(fs::path path) {
  return runtime::path_to_utf8(path.make_preferred());
}

// The banner rules are 80 characters wide. The StartsWith check on the start banner compares them
// exactly, so a change of width in the pipeline's output has to be made here too.
const std::string EQUALS(80, '=');
const std::string DASHES(80, '-');
// Step titles as the pipeline prints them, after "▶ ", "✅ HOTOVO: " and the error prefixes. They
// are plain character pointers, so an expression that joins one to a literal needs a std::string
// on one side first.
const char* const VPN = "🔌 [1/3] Připojení k VPN";
const char* const COPY = "📂 [2/3] Kopírování dat na server";
const char* const WEB_APP = "🚀 [3/3] Automatika a složky z Google Scriptu";

struct PipelineRun {
  PipelineRun() : inst(set_up()) {
    inst.link_program(TARVO_PIPELINE_FIXTURE_PROGRAM, "tarvo-launcher" TARVO_EXECUTABLE_SUFFIX);
  }
  static test_support::InstallationOptions set_up() {
    test_support::InstallationOptions o;
    o.data_root_saved = true;
    return o;
  }

  // The path is handed to the fixture in TARVO_FIXTURE_STEP_LOG. Each step that starts leaves its
  // id there on a line of its own, also when it then fails, so the file tells how far the pipeline
  // got.
  fs::path steps_log() const { return inst.home() / "steps.log"; }
  fs::path log_file() const { return inst.default_data_root() / "Logs" / "log.txt"; }
  // Used only to build the expected "Skript:" line for a step under the unpatched registry; the
  // test itself reads nothing at this path.
  fs::path script(const std::string& id) const { return inst.root() / "_embedded_tasks" / (id + ".task"); }

  test_support::RunResult run(const std::string& plan, const std::string& pipeline_runs = "1") {
    test_support::RunOptions o;
    o.timeout = std::chrono::seconds(30);
    o.working_directory = inst.root();
    o.extra_env = {{"TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1"},
                   {"PROGRESS_MODE", "ui2"},
                   {"PROGRESS_LINES", "2"},
                   {"TARVO_FIXTURE_STEPS", plan},
                   {"TARVO_FIXTURE_STEP_LOG", runtime::path_to_utf8(steps_log())},
                   {"TARVO_FIXTURE_PIPELINE_RUNS", pipeline_runs}};
    auto r = test_support::run_program(inst.executable(), {"--run-task", "automatizace"}, o);
    r.out = test_support::printed_text(r.out);
    r.err = test_support::printed_text(r.err);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.crashed) << r.err;
    return r;
  }

  // A missing file counts as an empty string, so a run in which no step started shows up as an
  // ordinary difference in the comparison with the expected ids.
  std::string steps_run() const { return fs::exists(steps_log()) ? test_support::read_file(steps_log()) : ""; }

  test_support::TestInstallation inst;
};

}  // namespace

TEST(Automatizace, StepsRunInOrderInOneProcessEachUnderItsOwnContext) {
  PipelineRun run;
  const auto r = run.run("");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(run.steps_run(), "pripojit_k_vpn\nkopirovat_data_na_server\ngoogle_script_automatika_a_slozky\n");
  EXPECT_THAT(r.out, StartsWith("@@LOG_CONTEXT@@ automatizace\n" + EQUALS + "\n🚀 AUTOMATIKA START\n" + EQUALS +
                                "\n🕒 Spuštěno: "));
  std::vector<std::string> expected;
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"pripojit_k_vpn", VPN}, {"kopirovat_data_na_server", COPY}, {"google_script_automatika_a_slozky", WEB_APP}};
  for (const auto& [id, title] : steps) {
    for (const std::string& line :
         std::vector<std::string>{"@@LOG_CONTEXT@@ automatizace", DASHES, "▶ " + title,
                                  "   Skript: " + shown(run.script(id)), "   Task ID: " + id, "@@LOG_CONTEXT@@ " + id,
                                  // The launcher's environment reaches every step.
                                  "fixture " + id + " action=ok args=0 PROGRESS_MODE=ui2",
                                  "@@LOG_CONTEXT@@ automatizace", "✅ HOTOVO: " + title}) {
      expected.push_back(line);
    }
  }
  for (const std::string& line : {EQUALS, std::string("✅ AUTOMATIKA HOTOVO"), EQUALS}) expected.push_back(line);
  EXPECT_TRUE(in_order(r.out, expected));
  EXPECT_EQ(count_of(r.out, "\n🕒 "), 5u);  // start, one per step, end
  EXPECT_THAT(r.out, HasSubstr("\n🕒 Ukončeno: "));
  EXPECT_EQ(r.err, "");
  // The pipeline's own lines and the steps' lines go to the shared log file.
  const std::string log = test_support::read_file(run.log_file());
  EXPECT_THAT(log, HasSubstr("] ✅ HOTOVO: " + std::string(COPY) + "\n"));
  EXPECT_THAT(log, HasSubstr("] fixture google_script_automatika_a_slozky action=ok"));
}

// The first step that does not end normally stops the pipeline with its own
// status (1 for a step that ended itself with 0), or 1 after an error.
TEST(Automatizace, StepThatDoesNotEndNormallyStopsThePipeline) {
  // The field ran holds the ids of all steps that started, including the one that stopped the
  // pipeline. error_line is the end of the output and may span two lines, as in the stop case. An
  // empty stderr_part demands an empty stderr.
  struct Case {
    const char* plan;
    int exit_code;
    const char* ran;
    std::string error_line;
    std::string stderr_part;
  };
  // Taking exit:5 in the copy step as an example: the VPN step ends with ok, the copy ends with 5,
  // the record holds two ids, the web app never starts and the pipeline exits with 5. With exit:0
  // the printed code stays 0 while the process status becomes 1.
  const std::vector<Case> cases = {
      {"pripojit_k_vpn=exit:1", 1, "pripojit_k_vpn\n", std::string("❌ Krok skončil s kódem 1: ") + VPN, ""},
      {"kopirovat_data_na_server=exit:5", 5, "pripojit_k_vpn\nkopirovat_data_na_server\n",
       std::string("❌ Krok skončil s kódem 5: ") + COPY, ""},
      // A step that ends itself stops the pipeline even with status 0; the
      // steps after it did not run, so the pipeline reports a failure.
      {"kopirovat_data_na_server=exit:0", 1, "pripojit_k_vpn\nkopirovat_data_na_server\n",
       std::string("❌ Krok skončil s kódem 0: ") + COPY, ""},
      {"google_script_automatika_a_slozky=exit:1", 1,
       "pripojit_k_vpn\nkopirovat_data_na_server\ngoogle_script_automatika_a_slozky\n",
       std::string("❌ Krok skončil s kódem 1: ") + WEB_APP, ""},
      {"kopirovat_data_na_server=fail", 1, "pripojit_k_vpn\nkopirovat_data_na_server\n",
       std::string("❌ Výjimka v kroku: ") + COPY,
       "❌ vnější chyba kopirovat_data_na_server\n   příčina: vnitřní příčina kopirovat_data_na_server\n"},
      {"pripojit_k_vpn=throw_int", 1, "pripojit_k_vpn\n", std::string("❌ Výjimka v kroku: ") + VPN,
       "❌ neznámá chyba\n"},
      // A registry abort inside a step is the step ending itself with 1.
      {"kopirovat_data_na_server=abort", 1, "pripojit_k_vpn\nkopirovat_data_na_server\n",
       std::string("❌ Krok skončil s kódem 1: ") + COPY,
       "❌ V souboru 'cesty.json' chybí klíč 'klic_ktery_neexistuje'."},
      // Stop pressed while the copy runs: the copy finishes normally, the
      // web app is not called any more.
      {"kopirovat_data_na_server=stop", 1, "pripojit_k_vpn\nkopirovat_data_na_server\n",
       std::string("✅ HOTOVO: ") + COPY +
           "\n⚠️ STOP: automatika přerušena na žádost uživatele, další kroky nespouštím.",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    PipelineRun run;
    const auto r = run.run(c.plan);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_EQ(run.steps_run(), c.ran);
    // The pipeline takes its context back before it reports the step.
    EXPECT_THAT(r.out, EndsWith("\n@@LOG_CONTEXT@@ automatizace\n" + c.error_line + "\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("AUTOMATIKA HOTOVO")));
    EXPECT_THAT(r.err, HasSubstr(c.stderr_part));
    // HasSubstr with an empty string matches any text, so the check above proves nothing for these
    // cases. Only this comparison catches unexpected output on stderr.
    if (c.stderr_part.empty()) {
      EXPECT_EQ(r.err, "");
    }
  }
}

// The table above checks how a stopped pipeline ends. This test checks that the request is already
// visible inside the running step, and that the step is still reported as done afterwards.
TEST(Automatizace, StopTakenByTheCopyStepIsSeenByTheStepItself) {
  PipelineRun run;
  const auto r = run.run("kopirovat_data_na_server=stop");
  EXPECT_TRUE(in_order(r.out, {"fixture kopirovat_data_na_server stop_requested=1", "@@LOG_CONTEXT@@ automatizace",
                               std::string("✅ HOTOVO: ") + COPY}));
}

// Every step gets a run of its own: the stop the copy step took ends the
// pipeline it belongs to and reaches no step after it, not even the steps of
// the pipeline run again in the same process; no step starts with a context
// another step announced.
TEST(Automatizace, AStepsStopAndContextReachNoLaterStep) {
  PipelineRun run;
  const auto r = run.run("kopirovat_data_na_server=stop_once", "2");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(run.steps_run(),
            "pripojit_k_vpn\nkopirovat_data_na_server\n"
            "pripojit_k_vpn\nkopirovat_data_na_server\ngoogle_script_automatika_a_slozky\n");
  std::vector<std::string> expected = {
      "fixture pripojit_k_vpn starts: stop_requested=0 log_context=(none)",
      "fixture kopirovat_data_na_server starts: stop_requested=0 log_context=(none)",
      "fixture kopirovat_data_na_server stop_requested=1",
      "⚠️ STOP: automatika přerušena na žádost uživatele, další kroky nespouštím.",
      "fixture pipeline run 1 ended with 1",
  };
  for (const char* id : {"pripojit_k_vpn", "kopirovat_data_na_server", "google_script_automatika_a_slozky"}) {
    expected.push_back("@@LOG_CONTEXT@@ " + std::string(id));
    expected.push_back("fixture " + std::string(id) + " starts: stop_requested=0 log_context=(none)");
    expected.push_back("fixture " + std::string(id) + " action=ok args=0 PROGRESS_MODE=ui2");
  }
  expected.push_back("✅ AUTOMATIKA HOTOVO");
  EXPECT_TRUE(in_order(r.out, expected));
  EXPECT_EQ(count_of(r.out, "⚠️ STOP: automatika"), 1u);
  EXPECT_EQ(count_of(r.out, "AUTOMATIKA HOTOVO"), 1u);
}

// Which task a step runs comes from the registry: its scripts entry and the
// task id registered for that script.
TEST(Automatizace, StepsAreFoundThroughTheRegistry) {
  struct Case {
    const char* name;
    const char* registry_patch;
    int exit_code;
    const char* ran;
    std::function<std::string(const PipelineRun&)> expected_part;
    const char* stderr_part;
  };
  const std::vector<Case> cases = {
      {"scripts entry missing",
       R"({"scripts": {"pripojit_k_vpn": {"task_id": "pripojit_k_vpn", "entry_module": "_ours.Skripty.pripojit_k_vpn"},
                       "automatizace": {"task_id": "automatizace", "entry_module": "_ours.Skripty.automatizace"}}})",
       1, "pripojit_k_vpn\n",
       [](const PipelineRun&) { return std::string("✅ HOTOVO: ") + VPN + "\n@@LOG_CONTEXT@@ automatizace\n"; },
       "❌ V souboru 'cesty.json' chybí klíč 'scripts.kopirovat_data_na_server'."},
      // The copy step's script belongs to no task, and no task carries the
      // step's name: nothing to run.
      {"script of no task",
       R"({"scripts": {"pripojit_k_vpn": {"task_id": "pripojit_k_vpn", "entry_module": "_ours.Skripty.pripojit_k_vpn"},
                       "kopirovat_data_na_server": {"task_id": "kopie", "source_path": "_ours/Skripty/kopie_stara.task",
                                                    "entry_module": "_ours.Skripty.kopirovat_data_na_server"},
                       "kopie_nova": {"task_id": "kopie", "source_path": "_ours/Skripty/kopie_nova.task",
                                      "entry_module": "_ours.Skripty.kopirovat_data_na_server"},
                       "automatizace": {"task_id": "automatizace", "entry_module": "_ours.Skripty.automatizace"}}})",
       1, "pripojit_k_vpn\n",
       [](const PipelineRun& r) {
         return "   Skript: " + shown(r.inst.root() / "_ours/Skripty/kopie_stara.task") +
                "\n❌ CHYBA: skript neexistuje: " + shown(r.inst.root() / "_ours/Skripty/kopie_stara.task") + "\n";
       },
       ""},
      // The same, but a task carries the step's name: that task runs, as its
      // registry entry says.
      {"task under the step's name",
       R"({"scripts": {"pripojit_k_vpn": {"task_id": "pripojit_k_vpn", "entry_module": "_ours.Skripty.pripojit_k_vpn"},
                       "kopirovat_data_na_server": {"task_id": "kopirovat_data_na_server",
                                                    "source_path": "_ours/Skripty/kopie_stara.task",
                                                    "entry_module": "_ours.Skripty.kopirovat_data_na_server"},
                       "kopie_nova": {"task_id": "kopirovat_data_na_server", "source_path": "_ours/Skripty/kopie_nova.task",
                                      "entry_module": "_ours.Skripty.kopirovat_data_na_server"},
                       "google_script_automatika_a_slozky": {"task_id": "google_script_automatika_a_slozky",
                           "entry_module": "_ours.Skripty.google_script_automatika_a_slozky"},
                       "automatizace": {"task_id": "automatizace", "entry_module": "_ours.Skripty.automatizace"}}})",
       0, "pripojit_k_vpn\nkopirovat_data_na_server\ngoogle_script_automatika_a_slozky\n",
       [](const PipelineRun& r) {
         return "   Skript: " + shown(r.inst.root() / "_ours/Skripty/kopie_stara.task") +
                "\n   Task ID: kopirovat_data_na_server\n@@LOG_CONTEXT@@ kopie_nova\n";
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineRun run;
    run.inst.patch_registry(c.registry_patch);
    const auto r = run.run("");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_EQ(run.steps_run(), c.ran);
    EXPECT_THAT(r.out, HasSubstr(c.expected_part(run)));
    EXPECT_THAT(r.err, HasSubstr(c.stderr_part));
  }
}

TEST(Automatizace, LogFileChosenByAStepStaysInForceForTheStepsAfterIt) {
  PipelineRun run;
  const fs::path own_log = run.inst.home() / "kopie" / "vlastni.log";
  const auto r = run.run("kopirovat_data_na_server=logfile:" + runtime::path_to_utf8(own_log));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string shared = test_support::read_file(run.log_file());
  const std::string own = test_support::read_file(own_log);
  EXPECT_THAT(shared, HasSubstr("✅ HOTOVO: " + std::string(VPN)));
  EXPECT_THAT(shared, Not(HasSubstr("switched the log file")));
  EXPECT_THAT(own, HasSubstr("] fixture kopirovat_data_na_server switched the log file\n"));
  EXPECT_THAT(own, HasSubstr("] ✅ HOTOVO: " + std::string(COPY) + "\n"));
  EXPECT_THAT(own, HasSubstr("] fixture google_script_automatika_a_slozky action=ok"));
  EXPECT_THAT(own, HasSubstr("] ✅ AUTOMATIKA HOTOVO\n"));
  EXPECT_THAT(shared, Not(HasSubstr("AUTOMATIKA HOTOVO")));
}

namespace {

// The id must be the same in the written configuration and in the fake Google, otherwise the copy
// step would ask for a spreadsheet that the fake does not hold.
constexpr const char* kSpreadsheet = "sheet-tarvo-rano";

// The real executable with the real steps.
struct RealPipeline {
  RealPipeline() : google(google_server), app(script_host, content_host) {
    test_support::InstallationOptions o;
    o.link_executable = true;
    o.data_root_saved = true;
    inst = std::make_unique<test_support::TestInstallation>(o);
    inst->env().set("TARVO_LAUNCHER_SHEETS_API_URL", google.sheets_api_url());
    bin = inst->home() / "bin";
    if (test_support::on_windows) {
      // Where Windows would find a ping named without a folder first: a
      // stand-in that always says the opposite of the system's own ping, so
      // the outcome shows which of the two the VPN task ran.
      fs::copy_file(test_support::ping_stand_in(), inst->root() / "ping.exe");
    }
    share = share_root.path() / "Server";
    fs::create_directories(share);
    config = runtime::default_main_config();
    config["vpn_max_attempts"] = 1;
    ping_answers(true);
    config["spreadsheet_id"] = kSpreadsheet;
    config["server_path"] = runtime::path_to_utf8(share);
    config["web_app_url"] = app.exec_url();
    google.write_service_account_key(data() / "Technik" / "google_api_key.json");
    google.add_spreadsheet(
        kSpreadsheet,
        {fake_services::FakeWorksheet{
            "Tarvo", {{"#", "9.10.2025", "Čas", "Jméno"}, {"1", "9. Mirdo"}, {"2", "10. Nová Zakázka"}}}});
    test_support::write_file(klienti() / "9. Mirdo" / "smlouva.pdf", "PDF obsah");
  }

  fs::path data() const { return inst->default_data_root(); }
  fs::path klienti() const { return data() / "Klienti"; }

  // POSIX: the ping is a script on PATH. Windows: the system's own ping, up
  // for the loopback address and down for 0.0.0.0, which no system sends to
  // ("transmit failed", at once); the stand-in beside the executable says the
  // opposite.
  void ping_answers(bool up) {
    if (test_support::on_windows) {
      config["vpn_ping_ip"] = up ? "127.0.0.1" : "0.0.0.0";
      inst->env().set("TARVO_PING_ANSWER", up ? "none" : "reply");
      return;
    }
    config["vpn_ping_ip"] = "127.0.0.1";
    test_support::write_file(bin / "ping",
                             std::string("#!/bin/sh\n") + (up ? "echo '64 bytes from 127.0.0.1: icmp_seq=1 ttl=64'\n"
                                                              : "echo '1 packets transmitted, 0 received'; exit 1\n"));
    fs::permissions(bin / "ping", fs::perms::owner_all);
  }

  // What the run changes in the environment: the launcher's additions for a
  // task (the protocol, the progress lines) and on POSIX the PATH with the
  // ping script; and what it drops (no desktop to reach).
  platform::Environment run_env() const {
    platform::Environment env = runtime::child_env_overrides(std::string("ui2"), 2);
    if (!test_support::on_windows) {
      env.emplace_back("PATH", bin.string() + ":/usr/bin:/bin");
    }
    return env;
  }
  static std::vector<std::string> dropped_env() { return {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}; }

  test_support::RunResult run() {
    test_support::write_file(data() / "Technik" / "config.json", runtime::dump_json_document(config));
    test_support::RunOptions o;
    o.timeout = std::chrono::seconds(90);
    o.working_directory = inst->root();
    o.extra_env = run_env();
    o.remove_env = dropped_env();
    auto r = test_support::run_program(inst->executable(), {"--run-task", "automatizace"}, o);
    r.out = test_support::printed_text(r.out);
    r.err = test_support::printed_text(r.err);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.crashed) << r.err;
    return r;
  }

  // The same run, watched while it goes on, so that the test can send it the
  // launcher's Stop; its error stream joins the test's own.
  std::unique_ptr<test_support::LiveChild> start() {
    test_support::write_file(data() / "Technik" / "config.json", runtime::dump_json_document(config));
    platform::ProcessLaunch launch = test_support::task_launch(inst->executable(), inst->root(), "automatizace");
    launch.environment = test_support::environment_with(run_env(), dropped_env());
    return std::make_unique<test_support::LiveChild>(launch, test_support::ChildOutput::output_only);
  }

  // Members are constructed in the order of declaration, not in that of the initializer list. The
  // three servers must stay above google and app, which receive them in their constructors, and
  // they are also destroyed after them.
  fake_services::FakeHttpsServer google_server;
  fake_services::FakeHttpsServer script_host;
  fake_services::FakeHttpsServer content_host;
  fake_services::TrustTestCa trust;
  fake_services::FakeGoogle google;
  fake_services::FakeWebApp app;
  // Held by pointer because its options are filled in within the constructor's body, after the
  // members have been initialized.
  std::unique_ptr<test_support::TestInstallation> inst;
  test_support::TempDir share_root{"share"};
  fs::path bin;
  fs::path share;
  Json config;
};

}  // namespace

// The copy ends normally and lets the web app run; the web app's skipped mail
// import ends the pipeline with status 1 before any client folder is made.
TEST(Automatizace, RealStepsCopyThenStopAtASkippedMailImport) {
  RealPipeline run;
  run.app.answer_json(Json::parse(R"({"ok":true,"result":{"ok":true,"dateLabel":"9.10.2025",
      "mailImport":{"ok":true,"skipped":true,"reason":"no_matching_email","baseDate":"9.10.2025"}}})"));
  const auto r = run.run();
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(
      in_order(r.out, {"@@LOG_CONTEXT@@ pripojit_k_vpn", "🟢 VPN už je připojena.", "@@LOG_CONTEXT@@ automatizace",
                       std::string("✅ HOTOVO: ") + VPN, "@@LOG_CONTEXT@@ kopirovat_data_na_server",
                       // The copy's progress events reach the launcher through the pipeline.
                       "@@PROGRESS@@DONE", "✅ Kopírování a archivace dokončena.", "@@LOG_CONTEXT@@ automatizace",
                       std::string("✅ HOTOVO: ") + COPY, "@@LOG_CONTEXT@@ google_script_automatika_a_slozky",
                       "❌ Automatika nahlásila chybu.", "@@LOG_CONTEXT@@ automatizace",
                       std::string("❌ Krok skončil s kódem 1: ") + WEB_APP}));
  EXPECT_TRUE(
      fs::is_regular_file(run.share / test_support::utf8_path("2025-10 Říjen/9.10.2025/9. Mirdo/9. Mirdo (1).pdf")));
  EXPECT_TRUE(fs::is_regular_file(run.klienti() / test_support::utf8_path("2025-10 Říjen/9. Mirdo/smlouva.pdf")));
  EXPECT_EQ(run.app.calls().size(), 1u);
  EXPECT_FALSE(fs::exists(run.klienti() / "9. Mirdo"));
  EXPECT_FALSE(fs::exists(run.klienti() / test_support::utf8_path("10. Nová Zakázka")));
}

// Stop pressed while the real copy step runs (the terminate signal the
// launcher sends, once the copy has taken over the signals): the copy takes
// it and ends normally, and the pipeline ends there; the web app step never
// starts.
TEST(Automatizace, RealCopyStepTakesTheStopAndTheWebAppStepNeverStarts) {
  RealPipeline run;
  for (int i = 0; i < 1000; ++i) {
    test_support::write_file(run.klienti() / "9. Mirdo" / ("f" + std::to_string(1000 + i) + ".txt"), std::to_string(i));
  }
  const auto pipeline = run.start();
  // The copy logs where it logs only after it listens for the Stop.
  const std::string log = test_support::read_file_when(
      run.data() / "Logs" / "log.txt",
      [](const std::string& text) { return text.find("] 📄 Log: ") != std::string::npos; }, std::chrono::seconds(60));
  ASSERT_NE(log.find("] 📄 Log: "), std::string::npos) << pipeline->output();
  ASSERT_TRUE(pipeline->ask_to_end()) << pipeline->output();
  const int exit_code = pipeline->finish(std::chrono::seconds(90));
  const std::string out = test_support::printed_text(pipeline->output());
  EXPECT_EQ(exit_code, 1) << out;
  EXPECT_TRUE(
      in_order(out, {"@@LOG_CONTEXT@@ kopirovat_data_na_server",
                     "⚠️ STOP: přišel požadavek na ukončení (dokončím aktuální krok a končím)…",
                     "⚠️ Kopírování bylo přerušeno uživatelem.", "@@LOG_CONTEXT@@ automatizace",
                     std::string("✅ HOTOVO: ") + COPY}));
  EXPECT_THAT(out,
              EndsWith("\n⚠️ STOP: automatika přerušena na žádost uživatele, další kroky nespouštím.\n"));
  EXPECT_THAT(out, Not(HasSubstr("@@LOG_CONTEXT@@ google_script_automatika_a_slozky")));
  EXPECT_TRUE(run.app.calls().empty());
  EXPECT_FALSE(fs::exists(run.klienti() / "10. Nová Zakázka"));
}

TEST(Automatizace, RealVpnThatCannotConnectStopsBeforeAnyCopy) {
  RealPipeline run;
  run.ping_answers(false);
  const auto r = run.run();
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.out, EndsWith("\n@@LOG_CONTEXT@@ automatizace\n❌ Krok skončil s kódem 1: " + std::string(VPN) + "\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("@@LOG_CONTEXT@@ kopirovat_data_na_server")));
  EXPECT_TRUE(fs::is_regular_file(run.klienti() / "9. Mirdo" / "smlouva.pdf"));
  EXPECT_FALSE(fs::exists(run.share / test_support::utf8_path("2025-10 Říjen")));
  EXPECT_TRUE(run.google.grants().empty());
  EXPECT_TRUE(run.app.calls().empty());
}

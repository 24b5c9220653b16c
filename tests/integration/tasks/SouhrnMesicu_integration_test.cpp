// SouhrnMesicu run as a real process from a temporary installation, with a
// server share in a temporary folder. One test runs the real executable, so
// that the VPN child is the real VPN task (the VPN is "up": on POSIX the ping
// on PATH is the test build's stand-in, which answers; on Windows the system's
// own ping answers 127.0.0.1, while a stand-in that says no answer came lies
// in the executable's folder, where a ping named without a folder would be
// found first); the others run the pipeline fixture program, whose VPN task
// ends as the test tells it.

#include "integration/tasks/automatizace_output_checks.h"
#include "runtime/json_file.h"
#include "support/installation.h"
#include "support/on_each_system.h"
#include "support/output_checks.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDate>

#include <map>

using output_checks::count_of;
using output_checks::in_order;
using runtime::Json;
using runtime::path_to_utf8;
using test_support::utf8_path;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

const std::string RULE(80, '=');
const std::string SEP = "---------------";

// Every entry below the folder with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(const fs::path& folder) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    entries[path_to_utf8(e.path())] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
  }
  return entries;
}

struct SummaryRun {
  // real_vpn: the real executable and its VPN task; else the fixture program.
  explicit SummaryRun(bool real_vpn = false) {
    test_support::InstallationOptions o;
    o.link_executable = real_vpn;
    o.data_root_saved = true;
    inst = std::make_unique<test_support::TestInstallation>(o);
    if (!real_vpn) {
      inst->link_program(TARVO_PIPELINE_FIXTURE_PROGRAM, "tarvo-launcher" TARVO_EXECUTABLE_SUFFIX);
    }
    // A program named without a folder is looked up on PATH on POSIX; Windows
    // would look in the executable's own folder first, where the VPN task
    // must not take the ping from (it answers "none" there, run()).
    bin = inst->home() / "bin";
    const fs::path ping = test_support::on_windows ? inst->root() / "ping.exe" : bin / "ping";
    fs::create_directories(ping.parent_path());
    fs::copy_file(test_support::ping_stand_in(), ping);
    server = share.path() / "Server Technik";
    fs::create_directories(server);
    config = Json{{"server_path", path_to_utf8(server)},
                  {"vpn_ping_ip", "127.0.0.1"},
                  {"vpn_max_attempts", 1},
                  {"ignore_folders_contains", Json::array({"zrušeno", "TEST"})}};
  }

  fs::path technik() const { return inst->default_data_root() / "Technik"; }
  fs::path count_file() const { return inst->root() / utf8_path("_ours/Data/Počet_Souborů_Ve_Složkách.txt"); }
  fs::path reports() const { return technik() / utf8_path("Souhrn Měsíce"); }
  fs::path log_file() const { return inst->default_data_root() / "Logs" / "log.txt"; }
  fs::path steps_log() const { return inst->home() / "steps.log"; }

  // Client folder below the server with that many files, one of them nested.
  void client(const std::string& relative, int files) const {
    const fs::path folder = server / utf8_path(relative);
    fs::create_directories(folder);
    for (int i = 1; i <= files; ++i) {
      test_support::write_file(folder / (i == 3 ? "fotky/" : "") / ("f" + std::to_string(i) + ".jpg"), "x");
    }
  }

  test_support::RunResult run(const std::string& input, const std::string& vpn_action = "ok") {
    if (!config.is_null()) {
      test_support::write_file(technik() / "config.json", runtime::dump_json_document(config));
    }
    test_support::RunOptions o;
    o.timeout = std::chrono::seconds(60);
    o.working_directory = inst->root();
    o.standard_input = input;
    o.extra_env = {{"TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1"},
                   {"TARVO_FIXTURE_STEPS", "pripojit_k_vpn=" + vpn_action},
                   {"TARVO_FIXTURE_STEP_LOG", path_to_utf8(steps_log())}};
    if (test_support::on_windows) {
      o.extra_env.emplace_back("TARVO_PING_ANSWER", "none");
    } else {
      o.extra_env.emplace_back("PATH", bin.string() + ":/usr/bin:/bin");
    }
    // No desktop and no session bus: the VPN task never needs them when the
    // VPN is up, and no notification may reach a real desktop.
    o.remove_env = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
    auto r = test_support::run_program(inst->executable(), {"--run-task", "SouhrnMesicu"}, o);
    r.out = test_support::printed_text(r.out);
    r.err = test_support::printed_text(r.err);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.crashed) << r.err;
    return r;
  }

  std::string vpn_runs() const { return fs::exists(steps_log()) ? test_support::read_file(steps_log()) : ""; }

  std::unique_ptr<test_support::TestInstallation> inst;
  test_support::TempDir share{"share"};
  fs::path bin;
  fs::path server;
  Json config;
};

const char* const PROMPTS =
    "Zadej číslo měsíce (např. 3) (nebo nech prázdné pro aktuální měsíc): "
    "Zadej rok (nebo nech prázdné pro aktuální rok): ";

}  // namespace

TEST(SouhrnMesicu, RealVpnChildThenCountsRecordsAndReportsTheMonth) {
  SummaryRun run(/*real_vpn=*/true);
  const std::string month = "2025-03 Březen";
  run.client(month + "/1.3.2025/1. Adam Kovář", 3);
  run.client(month + "/1.3.2025/1. Bedřich ZRUŠENO", 9);
  run.client(month + "/03.03.2025/3. Cyril", 1);
  run.client(month + "/03.03.2025/3. Dana", 5);
  run.client(month + "/5.3.2025/5. Emil test", 4);
  fs::create_directories(run.server / utf8_path(month + "/Archiv"));
  test_support::write_file(run.server / utf8_path(month + "/poznámka.txt"), "x");
  fs::create_directories(run.server / utf8_path("2025-04 Duben/1.4.2025/1. Jiný měsíc"));
  const auto before = snapshot(run.server);

  auto r = run.run("3\n2025\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, StartsWith(std::string("@@LOG_CONTEXT@@ souhrnmesicu\n") + PROMPTS + "\n" + RULE + "\n"));
  const std::string report = path_to_utf8(run.reports() / utf8_path("2025-03 Březen.txt"));
  EXPECT_TRUE(in_order(r.out, {
                                  "🔌 Připojuji k VPN...",
                                  "@@LOG_CONTEXT@@ pripojit_k_vpn",
                                  "🟢 VPN už je připojena.",
                                  "[DEBUG] SERVER_PATH reachable: " + path_to_utf8(run.server),
                                  "@@LOG_CONTEXT@@ souhrnmesicu",
                                  "⏭️ Přeskakuji složku, která není den měsíce 03.2025: Archiv",
                                  "1.3.2025 - 1 klientů",
                                  "1. Adam Kovář - 3 souborů",
                                  "",
                                  "03.03.2025 - 2 klientů",
                                  "3. Cyril - 1 souborů",
                                  "3. Dana - 5 souborů",
                                  "",
                                  "5.3.2025 - 0 klientů",
                                  "",
                                  "🧮 Celkový počet klientů za 03.2025: 3",
                                  "📦 Minimum souborů ve složce: 1",
                                  "📦 Maximum souborů ve složce: 5",
                                  "📊 Export souhrn: klientů=3, dny=3/22, průměr=1.00",
                                  "📝 Souhrn uložen: " + report,
                              }));
  EXPECT_THAT(r.out, HasSubstr("\n🕒 Spuštěno: "));
  EXPECT_THAT(r.out, HasSubstr("\n🕒 Ukončeno: "));
  EXPECT_THAT(r.out, Not(HasSubstr("\x1b[41m")));  // nothing recorded yet, nothing flagged
  EXPECT_EQ(test_support::read_file(run.count_file()),
            "Počet souborů ve složkách klientů za 03.2025:\nMinimum: 1 souborů\nMaximum: 5 souborů\n"
            "Celkem klientů: 3\n\n");
  EXPECT_EQ(test_support::read_file(utf8_path(report)),
            "-- Březen 2025 --\nCelkem klientů: 3\nPočet pracovních dnů: 3/22\n"
            "Průměr klientů na pracovní den: 1.00\n" +
                SEP + "\nSo 1. - 1\n" + SEP + "\nPo 3. - 2\n" + SEP + "\nSt 5. - 0");
  EXPECT_EQ(snapshot(run.server), before);  // read only

  // A second run of the month: the block is replaced, and the minimum that
  // the first run recorded already flags the new, emptier client folder.
  run.client(month + "/03.03.2025/3. Filip", 0);
  r = run.run("03\n2025\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, {"03.03.2025 - 3 klientů", "3. Cyril - 1 souborů", "3. Dana - 5 souborů",
                               "\x1b[41m3. Filip - 0 souborů\x1b[0m", "📦 Minimum souborů ve složce: 0"}));
  EXPECT_EQ(count_of(r.out, "\x1b[41m"), 1u);
  const std::string counts = test_support::read_file(run.count_file());
  EXPECT_EQ(counts,
            "Počet souborů ve složkách klientů za 03.2025:\nMinimum: 0 souborů\nMaximum: 5 souborů\n"
            "Celkem klientů: 4\n\n");
  EXPECT_THAT(test_support::read_file(utf8_path(report)), HasSubstr("Celkem klientů: 4\n"));
  // The log file gets the flagged line as plain text.
  const std::string log = test_support::read_file(run.log_file());
  EXPECT_THAT(log, HasSubstr("] 3. Filip - 0 souborů\n"));
  EXPECT_THAT(log, Not(HasSubstr("\x1b")));
}

// Without the server the task ends quietly: status 0, the reason, the safe
// abort line, and nothing written.
// An unreachable server ends the task safely but as a failure, so that the
// launcher does not log a run without a report as a success; a month the
// server does not hold is an answer and ends with status 0.
TEST(SouhrnMesicu, ReachingTheServerFailsSafelyWithAFailureStatus) {
  struct Case {
    const char* name;
    std::function<void(SummaryRun&)> prepare;
    std::string vpn_action;
    std::function<std::string(const SummaryRun&)> message;
    int exit_code = 1;
  };
  const std::vector<Case> cases = {
      {"VPN task failed", [](SummaryRun&) {}, "exit:1",
       [](const SummaryRun&) { return "[ERR] VPN script exited with code 1"; }},
      {"VPN task with a status of its own", [](SummaryRun&) {}, "exit:4",
       [](const SummaryRun&) { return "[ERR] VPN script exited with code 4"; }},
      {"VPN task failed with an error", [](SummaryRun&) {}, "fail",
       [](const SummaryRun&) { return "[ERR] VPN script exited with code 1"; }},
      {"empty server path", [](SummaryRun& r) { r.config["server_path"] = "  "; }, "ok",
       [](const SummaryRun&) { return "[ERR] SERVER_PATH is empty in config.json"; }},
      // A number or an object is no path, and not "empty" either: its JSON
      // text is never used, and the message names the member and its type.
      {"server path a number", [](SummaryRun& r) { r.config["server_path"] = 5; }, "ok",
       [](const SummaryRun&) {
         return "❌ Klíč 'server_path' v config.json musí být text, ale je to číslo. Oprav ho v config.json nebo v "
                "průvodci nastavením.";
       }},
      {"server path an object",
       [](SummaryRun& r) {
         r.config["server_path"] = Json{{"cesta", path_to_utf8(r.server)}};
       },
       "ok",
       [](const SummaryRun&) {
         return "❌ Klíč 'server_path' v config.json musí být text, ale je to objekt. Oprav ho v config.json nebo v "
                "průvodci nastavením.";
       }},
      {"no configuration at all", [](SummaryRun& r) { r.config = nullptr; }, "ok",
       [](const SummaryRun&) { return "[ERR] SERVER_PATH is empty in config.json"; }},
      {"server path missing",
       [](SummaryRun& r) { r.config["server_path"] = path_to_utf8(r.server / utf8_path("není")); }, "ok",
       [](const SummaryRun&) { return "[ERR] VPN connected but server path not reachable"; }},
      {"server path is a file",
       [](SummaryRun& r) {
         test_support::write_file(r.server / "soubor", "x");
         r.config["server_path"] = path_to_utf8(r.server / "soubor");
       },
       "ok", [](const SummaryRun&) { return "[ERR] SERVER_PATH not reachable. VPN not connected? ("; }},
      {"no folder of the month",
       [](SummaryRun& r) {
         r.client("2025-04 Duben/1.4.2025/1. Adam", 2);
         r.client("2024-03 Březen/1.3.2024/1. Adam", 2);
         test_support::write_file(r.server / "2025-03 soubor.txt", "x");
       },
       "ok", [](const SummaryRun& r) { return "❌ Složka pro 03.2025 nebyla nalezena v " + path_to_utf8(r.server); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SummaryRun run;
    c.prepare(run);
    const auto r = run.run("3\n2025\n", c.vpn_action);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    const std::string message = c.message(run);
    EXPECT_THAT(r.out, HasSubstr("\n" + message));
    EXPECT_THAT(r.out, EndsWith("\n[SYS] Souhrn měsíců aborted safely.\n"));
    // The VPN child ran once, its lines came through, and the summary took
    // its own context back before speaking again.
    EXPECT_EQ(run.vpn_runs(), "pripojit_k_vpn\n");
    EXPECT_TRUE(in_order(r.out, {"@@LOG_CONTEXT@@ pripojit_k_vpn",
                                 "fixture pripojit_k_vpn action=" + c.vpn_action + " args=0 PROGRESS_MODE=(none)",
                                 "@@LOG_CONTEXT@@ souhrnmesicu"}));
    EXPECT_LT(r.out.rfind("@@LOG_CONTEXT@@ souhrnmesicu"), r.out.find(message));
    EXPECT_EQ(test_support::read_file(run.count_file()), "");  // the shipped empty file, untouched
    EXPECT_FALSE(fs::exists(run.reports()));
  }
}

TEST(SouhrnMesicu, AnswerThatIsNoMonthEndsTheTaskBeforeTheVpn) {
  struct Case {
    const char* input;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{{"abc\n2025\n", "Neplatné číslo měsíce: 'abc'"},
                                         {"13\n2025\n", "Neplatné číslo měsíce: 13"},
                                         {"3\nletos\n", "Neplatné číslo roku: 'letos'"},
                                         {"", "Na otázku nepřišla odpověď"}}) {
    SCOPED_TRACE(c.input);
    SummaryRun run;
    run.client("2025-03 Březen/1.3.2025/1. Adam", 2);
    const auto r = run.run(c.input);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_THAT(r.out, Not(HasSubstr("🔌")));
    EXPECT_EQ(run.vpn_runs(), "");
    EXPECT_EQ(test_support::read_file(run.count_file()), "");  // the shipped empty file, untouched
  }
}

TEST(SouhrnMesicu, EmptyAnswersMeanTheCurrentMonthAndYear) {
  SummaryRun run;
  const QDate today = QDate::currentDate();
  const QString label = today.toString("MM.yyyy");
  run.client(
      today.toString("yyyy-MM").toStdString() + " měsíc/" + today.toString("d.M.yyyy").toStdString() + "/1. Adam", 2);
  const auto r = run.run("\n  \n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("\n🧮 Celkový počet klientů za " + label.toStdString() + ": 1\n"));
  EXPECT_THAT(test_support::read_file(run.count_file()),
              StartsWith("Počet souborů ve složkách klientů za " + label.toStdString() + ":\nMinimum: 2 souborů\n"));
}

// A month in which no client folder is counted records no minimum, so it
// cannot stop the flagging of later months; other months' blocks stay.
TEST(SouhrnMesicu, MonthWithoutClientsKeepsTheRecordedMinimum) {
  SummaryRun run;
  const std::string older =
      "Poznámka technika\nPočet souborů ve složkách klientů za 02.2025:\nMinimum: 6 souborů\n"
      "Maximum: 30 souborů\nCelkem klientů: 40\n\n";
  test_support::write_file(run.count_file(), older);
  run.client("2025-03 Březen/4.3.2025/4. Zrušeno Adam", 1);
  fs::create_directories(run.server / utf8_path("2025-03 Březen/5.3.2025"));
  auto r = run.run("3\n2025\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, {"4.3.2025 - 0 klientů", "", "5.3.2025 - 0 klientů", "",
                               "🧮 Celkový počet klientů za 03.2025: 0", "📦 Minimum souborů ve složce: -",
                               "📦 Maximum souborů ve složce: 0", "📊 Export souhrn: klientů=0, dny=2/21, průměr=0.00"}));
  EXPECT_EQ(test_support::read_file(run.count_file()),
            older +
                "Počet souborů ve složkách klientů za 03.2025:\nMinimum: - souborů\nMaximum: 0 souborů\n"
                "Celkem klientů: 0\n\n");

  // The next month flags below the minimum of February.
  run.client("2025-04 Duben/1.4.2025/1. Bára", 5);
  run.client("2025-04 Duben/1.4.2025/1. Cyril", 6);
  r = run.run("4\n2025\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, {"\x1b[41m1. Bára - 5 souborů\x1b[0m", "1. Cyril - 6 souborů"}));
}

// Errors while reading or writing files end the task with their text and
// status 1; a count file that is no UTF-8 text is never rewritten.
TEST(SouhrnMesicu, FilesThatCannotBeReadOrWrittenEndTheTask) {
  struct Case {
    const char* name;
    std::function<void(SummaryRun&)> prepare;
    const char* error;
  };
  const std::string foreign =
      "Po\xE8"
      "et soubor\xF9: star\xE9 k\xF3"
      "dov\xE1n\xED\n";
  const std::vector<Case> cases = {
      {"count file in another encoding", [&](SummaryRun& r) { test_support::write_file(r.count_file(), foreign); },
       "není text v UTF-8, nepřepisuji ho."},
      {"report folder is a file", [](SummaryRun& r) { test_support::write_file(r.reports(), "x"); },
       "Nelze zapsat soubor "},
      {"count file is a folder",
       [](SummaryRun& r) {
         fs::remove(r.count_file());
         fs::create_directories(r.count_file());
       },
       "Nelze přečíst soubor "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SummaryRun run;
    run.client("2025-03 Březen/1.3.2025/1. Adam", 2);
    c.prepare(run);
    const auto r = run.run("3\n2025\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_THAT(r.out, Not(HasSubstr("📝 Souhrn uložen")));
  }
  SummaryRun run;
  run.client("2025-03 Březen/1.3.2025/1. Adam", 2);
  test_support::write_file(run.count_file(), foreign);
  run.run("3\n2025\n");
  EXPECT_EQ(test_support::read_file(run.count_file()), foreign);
}

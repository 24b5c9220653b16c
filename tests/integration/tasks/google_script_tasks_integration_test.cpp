// google_script_automatika_a_slozky and vytvor_slozky_bez_noveho_mailu run as
// the real executable from a temporary installation, against a fake Google
// (token endpoint and Sheets) and a fake web app whose host redirects to the
// answer on another host name. The client folders are made for real in the
// installation's data root; the browser is a recorder named by
// TARVO_LAUNCHER_BROWSER, so no real browser ever opens.

#include "fake_services/fake_google.h"
#include "fake_services/fake_web_app.h"
#include "runtime/config_utils.h"
#include "runtime/google_sheets.h"
#include "runtime/json_file.h"
#include "runtime/secrets.h"
#include "support/installation.h"
#include "support/output_checks.h"
#include "support/process_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

using test_support::lines_of;
using namespace fake_services;
using runtime::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// The "+", "/" and "=" have a meaning of their own in a query string, so finding this exact value
// in the runtime_token parameter shows that it was passed on unchanged. run() searches the output
// for the piece "9Q2x", which has none of these characters and so reads the same with or without
// URL encoding.
constexpr const char* kToken = "rt-9Q2x+Tajny/Token=77";
constexpr const char* kSpreadsheet = "sheet-tarvo-1";
constexpr const char* kMailbox = "technik.tarvo@example.cz";
// Given to the browser only. The job sheet itself is read through kSpreadsheet, so a test can
// change or empty this address without touching the folder names.
constexpr const char* kSheetsUrl = "https://docs.google.com/spreadsheets/d/sheet-tarvo-1/edit#gid=0";
constexpr const char* kScript = "google_script_automatika_a_slozky";
constexpr const char* kFoldersOnly = "vytvor_slozky_bez_noveho_mailu";

// Every file and folder below a folder, relative, with links not followed.
std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    paths.insert(runtime::path_to_utf8(fs::relative(it->path(), root)));
  }
  return paths;
}

std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(runtime::path_to_utf8(e.path().filename()));
  return names;
}

struct GasRun {
  GasRun() : google(google_server), app(script_host, content_host) {
    test_support::InstallationOptions o;
    o.link_executable = true;
    o.data_root_saved = true;
    inst = std::make_unique<test_support::TestInstallation>(o);
    inst->env().set("TARVO_LAUNCHER_SHEETS_API_URL", google.sheets_api_url());
    // The recorder writes its argument count and each argument in brackets.
    opener = test_support::argument_recorder();
    opened_file = inst->home() / "browser-opened.txt";
    inst->env().set("TARVO_TEST_RECORD", runtime::path_to_utf8(opened_file));
    inst->env().set("TARVO_LAUNCHER_BROWSER", runtime::path_to_utf8(opener));

    config = runtime::default_main_config();
    config["spreadsheet_id"] = kSpreadsheet;
    config["sheets_url"] = kSheetsUrl;
    config["web_app_url"] = app.exec_url();
    config["klienti_path"] = "Klienti";
    config["google_setup_mode"] = "per_technician_runtime";
    config["google_authorized_mailbox_email"] = kMailbox;
    config["google_runtime_token"] = kToken;
    app.require_token(kToken);
    google.write_service_account_key(technik() / "google_api_key.json");
    names({"9. Mirdo Velko", "9. Hrun"});
  }

  fs::path technik() const { return inst->default_data_root() / "Technik"; }
  fs::path klienti() const { return inst->default_data_root() / "Klienti"; }
  fs::path log_file() const { return inst->default_data_root() / "Logs" / "log.txt"; }
  // A client folder as the task names it.
  std::string shown_client(std::string_view name) const {
    return runtime::path_to_utf8(klienti() / runtime::path_from_utf8(name));
  }
  // The installation's temporary folder: runtime root, profile and data root.
  fs::path whole_tree() const { return inst->system_drive().parent_path(); }

  // Column B of the job sheet below its header.
  void names(const std::vector<std::string>& column_b) {
    // The header takes sheet row 1, so the first name is in row 2 and the name at index i of the
    // list is in row i + 2. The row numbers in the expected messages count this way: the second
    // name is reported as "řádek 3". An empty name still takes up its row.
    std::vector<std::vector<std::string>> rows = {{"#", "9.10.2025", "Čas", "Jméno"}};
    int n = 1;
    for (const auto& name : column_b) rows.push_back({std::to_string(n++), name, "8:00-10:00", "Zákazník"});
    google.add_spreadsheet(kSpreadsheet, {FakeWorksheet{"Tarvo", rows}});
  }

  // The token stored protected, as the wizard stores it.
  void write_config() const {
    // Replaces the whole config.json from the config member. Edits made to the file by hand
    // survive only until the next call, and run() makes that call each time.
    test_support::write_file(technik() / "config.json",
                             runtime::dump_json_document(runtime::protect_config_secrets(config)));
  }

  test_support::RunResult run(const char* task) {
    write_config();
    test_support::RunOptions o;
    o.timeout = std::chrono::seconds(60);
    o.working_directory = inst->root();
    // With a stack limit the task runs under a shell that sets it first.
    auto r = stack_kib == 0
                 ? test_support::run_program(inst->executable(), {"--run-task", task}, o)
                 : test_support::run_program_on_stack(inst->executable(), {"--run-task", task}, stack_kib, o);
    r.out = test_support::printed_text(r.out);
    r.err = test_support::printed_text(r.err);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.crashed);
    log_text = fs::exists(log_file()) ? test_support::read_file(log_file()) : "";
    // The token never leaves the call: not in output, errors or the log.
    EXPECT_THAT(r.out, Not(HasSubstr("9Q2x"))) << task;
    EXPECT_THAT(r.err, Not(HasSubstr("9Q2x"))) << task;
    EXPECT_THAT(log_text, Not(HasSubstr("9Q2x"))) << task;
    return r;
  }

  // What the recorder was given; waits a little for it, since nobody waits
  // for the browser it stands for.
  std::vector<std::string> opened(bool expect_some) const {
    // When something is expected, the wait ends as soon as it is there, at the latest after 10
    // seconds. When nothing is expected, the full 500 ms pass, since absence can be seen only by
    // waiting; each such check costs half a second.
    const auto deadline =
        std::chrono::steady_clock::now() + (expect_some ? std::chrono::seconds(10) : std::chrono::milliseconds(500));
    while (std::chrono::steady_clock::now() < deadline) {
      // The file exists as soon as the argument count is written, which is before the arguments. A
      // closing bracket shows that at least one argument has arrived, so the caller does not read
      // a half-finished record.
      if (expect_some && fs::exists(opened_file) && test_support::read_file(opened_file).find(']') != std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After a timeout this returns whatever is there, so the caller's comparison fails with the
    // real content in its message.
    return fs::exists(opened_file) ? lines_of(test_support::read_file(opened_file)) : std::vector<std::string>{};
  }

  // Members are built in the order of declaration, and the constructor hands these three servers
  // to google and app. They have to stay above them, and are then also destroyed after them.
  FakeHttpsServer google_server;
  FakeHttpsServer script_host;
  FakeHttpsServer content_host;
  TrustTestCa trust;
  FakeGoogle google;
  FakeWebApp app;
  std::unique_ptr<test_support::TestInstallation> inst;
  fs::path opener;
  fs::path opened_file;
  Json config;
  std::string log_text;
  // In KiB, the unit of "ulimit -s". It is read at each run(), so it has to be set before the
  // call.
  int stack_kib = 0;  // 0: the system's default stack
};

// "[[[…]]]" of the given depth, inner value in the middle.
std::string nested_arrays(int depth, const std::string& inner = "1") {
  // Depth 3 gives "[[[1]]]" and depth 0 the inner value alone. A negative depth would turn into a
  // huge length in the cast; the callers here pass at least 9.
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

// Keeps the order in which the request carried the parameters, so comparisons with ElementsAre
// also fix that order and reject an extra parameter.
std::vector<std::string> params_of(const RecordedRequest& request) {
  std::vector<std::string> params;
  for (const auto& [k, v] : request.query_params) params.push_back(k + "=" + v);
  return params;
}

}  // namespace

TEST(GoogleScriptTask, GoodRunThroughTheRedirectMakesTheFolders) {
  GasRun run;
  run.names({"9. Mirdo Velko", "  9. Hrun ", "", "9. Mirdo Velko", "9. Novák ml."});
  fs::create_directories(run.klienti() / "9. Hrun");
  run.inst->env().set("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1");
  const auto r = run.run(kScript);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  const auto calls = run.app.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(params_of(calls[0]),
              ElementsAre("save_to_contacts=1", "save_to_calendar=1", "contacts_archive_days=90", "source=launcher",
                          std::string("spreadsheet_id=") + kSpreadsheet, std::string("runtime_token=") + kToken));
  EXPECT_EQ(run.app.fetched_answers(), 1);  // the answer came from the content host

  EXPECT_THAT(lines_of(r.out),
              ElementsAre("@@LOG_CONTEXT@@ google_script_automatika_a_slozky",
                          std::string("📧 Čteme zprávy z ") + kMailbox, "✅ Automatika spuštěna.",
                          "📊 Shrnutí: datum 9.10.2025 | mail bloky 3 | kalendář +2 / existuje 1 | kontakty +2 / "
                          "archiv 5 / duplicity 1",
                          "ℹ️ WebApp odpověď: " + FakeWebApp::good_run().dump(),
                          "📁 Vytvořena složka: " + run.shown_client("9. Mirdo Velko"),
                          "📁 Vytvořena složka: " + run.shown_client("9. Novák ml")));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(entries_of(run.klienti()), (std::set<std::string>{"9. Mirdo Velko", "9. Hrun", "9. Novák ml"}));
  EXPECT_THAT(run.log_text, HasSubstr("] ✅ Automatika spuštěna.\n"));
  EXPECT_THAT(run.log_text, HasSubstr("] 📁 Vytvořena složka: " + run.shown_client("9. Mirdo Velko") + "\n"));

  EXPECT_THAT(run.opened(true), ElementsAre("1", std::string("[") + kSheetsUrl + "]"));
  // The job sheet is read with the legacy feeds scope set.
  ASSERT_EQ(run.google.grants().size(), 1u);
  EXPECT_EQ(run.google.grants()[0].scope,
            runtime::join(runtime::google_scope_urls(runtime::GoogleScopes::feeds_and_drive), " "));
}

TEST(GoogleScriptTask, AnswersAndWhatTheyLeadTo) {
  struct Case {
    const char* name;
    std::function<void(FakeWebApp&)> answer;
    int exit_code;
    std::vector<std::string> lines;  // in this order, between the mailbox line and the folders
    bool folders;
  };
  const std::string good = FakeWebApp::good_run().dump();
  const Json no_match = Json::parse(R"({"ok":true,"result":{"ok":true,"dateLabel":"9.10.2025",
      "mailImport":{"ok":true,"skipped":true,"reason":"no_matching_email","searchedThreads":3,"baseDate":"9.10.2025"}}})");
  const Json skipped = Json::parse(R"({"ok":true,"result":{"skipped":true,"dateLabel":"9.10.2025"}})");
  std::vector<Case> cases = {
      {"mail import found no matching mail",
       [&](FakeWebApp& a) { a.answer_json(no_match); },
       1,
       {"❌ Automatika nahlásila chybu.",
        "⚠️ Důvod: Import mailu nenašel odpovídající předmět pro datum od 9.10.2025.",
        "📊 Shrnutí: datum 9.10.2025 | mail bez shody od 9.10.2025", "ℹ️ WebApp odpověď: " + no_match.dump()},
       false},
      {"run skipped",
       [&](FakeWebApp& a) { a.answer_json(skipped); },
       0,
       {"⏭️ Automatika byla přeskočena.", "📊 Shrnutí: datum 9.10.2025",
        "ℹ️ WebApp odpověď: " + skipped.dump()},
       true},
      {"exception in the script",
       [](FakeWebApp& a) {
         a.throw_in_script("Exception: List &quot;Tarvo&quot; nebyl nalezen. (řádek 41, soubor &quot;Kód&quot;)");
       },
       1,
       {"⚠️ WebApp nevrátila očekávanou JSON odpověď.",
        "ℹ️ WebApp odpověď: Exception: List \"Tarvo\" nebyl nalezen. (řádek 41, soubor \"Kód\")"},
       false},
      {"deployment needs sign-in",
       [](FakeWebApp& a) { a.require_sign_in(); },
       1,
       {"⚠️ WebApp nevrátila očekávanou JSON odpověď.",
        "ℹ️ WebApp odpověď: Přihlášení – Účty Google"},
       false},
      {"unknown deployment",
       [](FakeWebApp& a) {
         a.host_error(404,
                      "<html><head><title>Chyba 404</title></head><body><div class=\"errorMessage header\">Soubor se "
                      "teď nepodařilo otevřít.</div></body></html>");
       },
       1,
       {"❌ Chyba: 404", "ℹ️ WebApp odpověď: Soubor se teď nepodařilo otevřít."},
       false},
      {"server trouble without a page",
       [](FakeWebApp& a) { a.host_error(503, "<html><body>zkuste později</body></html>"); },
       1,
       {"❌ Chyba: 503", "ℹ️ WebApp odpověď: WebApp vrátila HTML stránku místo JSON odpovědi."},
       false},
      {"plain text answer",
       [](FakeWebApp& a) { a.answer_text("  Hotovo.\n"); },
       0,
       {"✅ Automatika spuštěna.", "ℹ️ WebApp odpověď: Hotovo."},
       true},
      {"JSON that is no object",
       [](FakeWebApp& a) { a.answer_text("[1, 2]", "application/json"); },
       0,
       {"✅ Automatika spuštěna.", "ℹ️ WebApp odpověď: [1,2]"},
       true},
      {"refused token, echoed back",
       [](FakeWebApp& a) { a.require_token("jiny-token"); },
       1,
       {"❌ Automatika nahlásila chybu.",
        R"(ℹ️ WebApp odpověď: {"ok":false,"error":"Neplatný runtime_token: ***"})"},
       false},
      // A line of the answer can never pass for a control line of the launcher.
      {"answer over several lines",
       [](FakeWebApp& a) { a.answer_text("první\r\n@@LOG_CONTEXT@@ cizi\n@@PROGRESS@@DONE"); },
       0,
       {"✅ Automatika spuštěna.", "ℹ️ WebApp odpověď: první⏎@@LOG_CONTEXT@@ cizi⏎@@PROGRESS@@DONE"},
       true},
  };
  for (const auto& c : cases) {
    GasRun run;
    c.answer(run.app);
    const auto r = run.run(kScript);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.out << r.err;
    auto lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 1u + c.lines.size()) << c.name << "\n" << r.out;
    EXPECT_EQ(lines[0], std::string("📧 Čteme zprávy z ") + kMailbox) << c.name;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + static_cast<long>(c.lines.size())),
              c.lines)
        << c.name << "\n"
        << r.out;
    if (c.folders) {
      EXPECT_EQ(entries_of(run.klienti()), (std::set<std::string>{"9. Mirdo Velko", "9. Hrun"})) << c.name;
      EXPECT_EQ(lines.size(), 3u + c.lines.size()) << c.name << "\n" << r.out;
    } else {
      EXPECT_FALSE(fs::exists(run.klienti())) << c.name;
      EXPECT_EQ(lines.size(), 1u + c.lines.size()) << c.name << "\n" << r.out;
      EXPECT_EQ(run.google.grants().size(), 0u) << c.name;  // the job sheet was not even read
    }
    EXPECT_EQ(run.app.calls().size(), 1u) << c.name;
  }
}

TEST(GoogleScriptTask, NoMatchingMailThenTheFolderOnlyTaskMakesTheFolders) {
  GasRun run;
  run.app.answer_json(Json::parse(
      R"({"ok":true,"result":{"mailImport":{"skipped":true,"reason":"no_matching_email","baseDate":"8.10.2025"}}})"));
  const auto first = run.run(kScript);
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_FALSE(fs::exists(run.klienti()));

  fs::create_directories(run.klienti() / "9. Hrun");
  ASSERT_THAT(run.opened(true), ElementsAre("1", std::string("[") + kSheetsUrl + "]"));
  fs::remove(run.opened_file);
  const auto second = run.run(kFoldersOnly);
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_THAT(lines_of(second.out), ElementsAre("📁 Vytvořena složka: " + run.shown_client("9. Mirdo Velko"),
                                                "✅ Složka už existuje: " + run.shown_client("9. Hrun")));
  EXPECT_EQ(run.app.calls().size(), 1u);      // the folder-only task never calls the web app
  EXPECT_THAT(run.opened(false), IsEmpty());  // nor opens the browser
  EXPECT_EQ(entries_of(run.klienti()), (std::set<std::string>{"9. Mirdo Velko", "9. Hrun"}));
}

TEST(GoogleScriptTask, ReadinessCheckStopsBeforeAnything) {
  // change edits the config before the run, and lines is the complete expected output. A mailbox
  // line or a browser warning would therefore fail the case as well.
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::vector<std::string> lines;
  };
  // A key that is absent, null, empty or only spaces counts as missing in the same way. The last
  // line names the missing keys in a fixed order, the detail line appears only if the config has a
  // detail, and a missing status is shown as "(neznamy)".
  std::vector<Case> cases = {
      {"mailbox and token missing",
       [](Json& c) {
         c["google_authorized_mailbox_email"] = "";
         c.erase("google_runtime_token");
         c["google_runtime_status"] = "ceka_na_autorizaci";
         c["google_runtime_status_detail"] = "Chybí souhlas s přístupem ke Gmailu.";
       },
       {"❌ Google runtime zatím není dokončen.", "⚠️ Stav: ceka_na_autorizaci",
        "⚠️ Detail: Chybí souhlas s přístupem ke Gmailu.",
        "⚠️ Dokončete v Google Sheetu krok Skripty > Povolit Tarvo Launcher a pak znovu spusťte setup/import.",
        "⚠️ Chybí: google_authorized_mailbox_email, google_runtime_token"}},
      {"everything missing, no status",
       [](Json& c) {
         c["web_app_url"] = " ";
         c["google_authorized_mailbox_email"] = nullptr;
         c["google_runtime_token"] = "";
         c.erase("spreadsheet_id");
       },
       {"❌ Google runtime zatím není dokončen.", "⚠️ Stav: (neznamy)",
        "⚠️ Dokončete v Google Sheetu krok Skripty > Povolit Tarvo Launcher a pak znovu spusťte setup/import.",
        "⚠️ Chybí: web_app_url, google_authorized_mailbox_email, google_runtime_token, spreadsheet_id"}},
      // Protected for another user or computer: it does not open here and counts as missing.
      {"token from another computer",
       [](Json& c) { c["google_runtime_token"] = "tarvo-secret:1:aes-256-gcm:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo="; },
       {"❌ Google runtime zatím není dokončen.", "⚠️ Stav: (neznamy)",
        "⚠️ Dokončete v Google Sheetu krok Skripty > Povolit Tarvo Launcher a pak znovu spusťte setup/import.",
        "⚠️ Chybí: google_runtime_token"}},
  };
  for (const auto& c : cases) {
    GasRun run;
    c.change(run.config);
    const auto r = run.run(kScript);
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(lines_of(r.out), c.lines) << c.name << "\n" << r.out;
    // The check comes before any effect: no web call, no folder and no browser.
    EXPECT_TRUE(run.app.calls().empty()) << c.name;
    EXPECT_FALSE(fs::exists(run.klienti())) << c.name;
    EXPECT_THAT(run.opened(false), IsEmpty()) << c.name;
  }
}

TEST(GoogleScriptTask, SharedModeCallsWithoutMailboxOrToken) {
  GasRun run;
  // Without the mode key the task runs in the older shared mode, so the missing mailbox and token
  // set below do not stop it.
  run.config.erase("google_setup_mode");
  run.config["google_authorized_mailbox_email"] = "";
  run.config.erase("google_runtime_token");
  run.app.require_token("");
  const auto r = run.run(kScript);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(lines_of(r.out).at(0),
              "ℹ️ Google runtime je ve starsim sdilenem rezimu. Mailbox muze bezet pod sdilenym Google uctem.");
  ASSERT_EQ(run.app.calls().size(), 1u);
  // The list ends with the spreadsheet, so an empty runtime_token parameter would fail the test
  // just as a filled one would.
  EXPECT_THAT(params_of(run.app.calls()[0]),
              ElementsAre("save_to_contacts=1", "save_to_calendar=1", "contacts_archive_days=90", "source=launcher",
                          std::string("spreadsheet_id=") + kSpreadsheet));
}

TEST(GoogleScriptTask, AutomationSwitchesAsSent) {
  struct Case {
    Json automation;
    std::vector<std::string> sent;
  };
  std::vector<Case> cases = {
      {Json::parse(R"({"contacts_archive_days": -5})"),
       {"save_to_contacts=1", "save_to_calendar=1", "contacts_archive_days=0"}},
      {Json::parse(R"({"contacts_archive_days": "30", "save_to_contacts": false})"),
       {"save_to_contacts=0", "save_to_calendar=1", "contacts_archive_days=30"}},
      {Json::parse(R"({"contacts_archive_days": "abc", "save_to_calendar": 0, "save_to_contacts": ""})"),
       {"save_to_contacts=0", "save_to_calendar=0", "contacts_archive_days=90"}},
      // Switches written as text.
      {Json::parse(R"({"save_to_contacts": "false", "save_to_calendar": " OFF "})"),
       {"save_to_contacts=0", "save_to_calendar=0", "contacts_archive_days=90"}},
      {Json::parse(R"({"save_to_contacts": "0", "save_to_calendar": "no"})"),
       {"save_to_contacts=0", "save_to_calendar=0", "contacts_archive_days=90"}},
      {Json::parse(R"({"save_to_contacts": "true", "save_to_calendar": "1"})"),
       {"save_to_contacts=1", "save_to_calendar=1", "contacts_archive_days=90"}},
  };
  for (const auto& c : cases) {
    GasRun run;
    run.config["automation"] = c.automation;
    ASSERT_EQ(run.run(kScript).exit_code, 0) << c.automation.dump();
    ASSERT_EQ(run.app.calls().size(), 1u);
    const auto params = params_of(run.app.calls()[0]);
    EXPECT_EQ(std::vector<std::string>(params.begin(), params.begin() + 3), c.sent) << c.automation.dump();
  }
}

TEST(GoogleScriptTask, CallFailuresEndTheTaskWithoutFolders) {
  // The server lives just long enough to be given a port. When the block ends it is gone, and a
  // connection to that port finds nobody listening.
  int closed_port = 0;
  {
    FakeHttpsServer gone;
    closed_port = gone.port();
  }
  // Stands outside the loop because it has to keep listening while its case runs, and its list of
  // requests is checked after the loop.
  FakeHttpsServer stranger(ServerCertificate::stranger);
  struct Case {
    const char* name;
    std::string url;
    std::string reason;  // a part of the reason shown and of the task's error
  };
  const std::string gone_host = "127.0.0.1:" + std::to_string(closed_port);
  std::vector<Case> cases = {
      {"nothing listens", "https://" + gone_host + "/macros/s/X/exec", "Nelze se spojit se serverem " + gone_host},
      {"certificate of a stranger", stranger.url("/macros/s/X/exec"), "Certifikát serveru 127.0.0.1:"},
      {"plain http", "http://127.0.0.1:9/macros/s/X/exec", "musí začínat https://"},
  };
  for (const auto& c : cases) {
    GasRun run;
    run.config["web_app_url"] = c.url;
    const auto r = run.run(kScript);
    EXPECT_EQ(r.exit_code, 1) << c.name;
    const auto lines = lines_of(r.out);
    // The mailbox line and the reason. The call failed before there was an answer, so no answer
    // line may follow.
    ASSERT_EQ(lines.size(), 2u) << c.name << "\n" << r.out;
    const std::string shown = "⚠️ Nelze spustit WebApp: ";
    ASSERT_THAT(lines[1], ::testing::StartsWith(shown)) << c.name;
    // The reason is compared in part, since the rest of the text can depend on the system or, for
    // the certificate, on the port.
    EXPECT_THAT(lines[1], HasSubstr(c.reason)) << c.name;
    // The task ends with that same error.
    EXPECT_THAT(r.err, HasSubstr(lines[1].substr(shown.size()))) << c.name;
    EXPECT_FALSE(fs::exists(run.klienti())) << c.name;
  }
  EXPECT_TRUE(stranger.requests().empty());  // the handshake failed before any request

  GasRun run;
  run.config["web_app_url"] = "   ";
  // In the per-technician mode the readiness check would report the blank address first. The
  // shared mode passes that check and reaches the task's own message about the missing URL.
  run.config["google_setup_mode"] = "shared";
  const auto r = run.run(kScript);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out).back(), "❌ Chybí Web App URL v configu.");
  EXPECT_FALSE(fs::exists(run.klienti()));
}

TEST(GoogleScriptTask, SomethingInTheWayOfAFolderFailsTheTaskAfterTheOtherFolders) {
  GasRun run;
  run.names({"9. Hrun", "9. Mirdo Velko"});
  test_support::write_file(run.klienti() / "9. Hrun", "soubor, ne složka");
  const auto r = run.run(kScript);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("✅ Automatika spuštěna.\n"));
  EXPECT_THAT(r.out, HasSubstr("❌ Složku (řádek 2) nelze vytvořit: " + run.shown_client("9. Hrun") +
                               ": pod stejným názvem už je něco jiného než složka.\n"));
  EXPECT_EQ(r.err,
            "❌ Task 'google_script_automatika_a_slozky' skončil chybou: Některé složky nešlo vytvořit "
            "(řádek 2), ostatní jsou vytvořené.\n");
  EXPECT_TRUE(fs::is_directory(run.klienti() / "9. Mirdo Velko"));
}

TEST(GoogleScriptTask, BrowserOnlyForWebAddresses) {
  struct Case {
    const char* sheets_url;
    bool opened;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"C:\\Windows\\System32\\calc.exe", false,
       "⚠️ sheets_url v configu není webová adresa (http/https), v prohlížeči ji neotevírám."},
      {"file:///etc/passwd", false,
       "⚠️ sheets_url v configu není webová adresa (http/https), v prohlížeči ji neotevírám."},
      {"https://docs.google.com/x\" --new-window \"y", false,
       "⚠️ sheets_url v configu není webová adresa (http/https), v prohlížeči ji neotevírám."},
      {"HTTPS://docs.google.com/spreadsheets/d/1/edit?usp=sharing", true, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    GasRun run;
    run.config["sheets_url"] = c.sheets_url;
    const auto r = run.run(kScript);
    EXPECT_EQ(r.exit_code, 0) << c.sheets_url << r.err;
    const auto opened = run.opened(c.opened);
    if (c.opened) {
      EXPECT_THAT(opened, ElementsAre("1", std::string("[") + c.sheets_url + "]"));
    } else {
      EXPECT_THAT(opened, IsEmpty()) << c.sheets_url;
    }
    const auto lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.warning ? std::string(c.warning) : std::string("✅ Automatika spuštěna.")) << c.sheets_url;
    EXPECT_EQ(run.app.calls().size(), 1u);
  }
  // A browser that cannot be started is only a warning.
  GasRun run;
  run.inst->env().set("TARVO_LAUNCHER_BROWSER", runtime::path_to_utf8(run.inst->home() / "nic-tu-neni"));
  const auto r = run.run(kScript);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(lines_of(r.out).at(1),
              ::testing::StartsWith("⚠️ Google Sheet se nepodařilo otevřít v prohlížeči: "));
  EXPECT_EQ(entries_of(run.klienti()).size(), 2u);
}

TEST(FolderOnlyTask, UnsafeNamesNeverLeaveKlienti) {
  GasRun run;
  const fs::path outside_target = run.whole_tree() / "ABS-cil";
  run.names({"9. Mirdo Velko", "../Venku", "..\\Venku2", "..", "...", runtime::path_to_utf8(outside_target),
             "C:\\Windows", "C:Temp", "9. A/B", "NUL", "com1.txt", "9. A:stream", "a<b>c", "kdo?", "9. Radek\nDruhý",
             "~", "9. Novák ml. ", "Technik/../../Venku3"});
  run.write_config();
  const auto before = tree_of(run.whole_tree());
  for (int pass = 0; pass < 2; ++pass) {  // the second pass meets what the first made
    const auto r = run.run(kFoldersOnly);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.out,
                HasSubstr("⚠️ Přeskakuji název složky '../Venku' (řádek 3): obsahuje oddělovač cesty"));
    EXPECT_THAT(
        r.out,
        HasSubstr("⚠️ Přeskakuji název složky '9. Radek\\nDruhý' (řádek 16): obsahuje řídicí znak"));
    EXPECT_THAT(
        r.out,
        HasSubstr(
            "⚠️ Přeskakuji název složky 'com1.txt' (řádek 12): je ve Windows vyhrazený název zařízení."));
    EXPECT_THAT(r.out, Not(HasSubstr("\nDruhý")));
  }
  EXPECT_EQ(entries_of(run.klienti()), (std::set<std::string>{"9. Mirdo Velko", "~", "9. Novák ml"}));
  // Besides the folders in Klienti, only the log was added.
  std::set<std::string> added;
  for (const auto& p : tree_of(run.whole_tree())) {
    if (!before.count(p)) added.insert(p);
  }
  const fs::path data = fs::relative(run.inst->default_data_root(), run.whole_tree());
  // The per-user state folder holds the lock that keeps a second folder run
  // out; it is no part of what the names could reach.
  const fs::path state = fs::relative(run.inst->local_app_data(), run.whole_tree());
  std::erase_if(added,
                [&state](const std::string& p) { return p.rfind(runtime::path_to_utf8(state.parent_path()), 0) == 0; });
  const auto in_data = [&data](std::string_view relative) {
    return runtime::path_to_utf8((data / runtime::path_from_utf8(relative)).make_preferred());
  };
  EXPECT_EQ(added, (std::set<std::string>{in_data("Klienti"), in_data("Klienti/9. Mirdo Velko"), in_data("Klienti/~"),
                                          in_data("Klienti/9. Novák ml"), in_data("Logs"), in_data("Logs/log.txt")}));
  EXPECT_FALSE(fs::exists(outside_target));
}

TEST(FolderOnlyTask, AClientNameOfThreeHundredCharactersStopsOnlyItsRow) {
  GasRun run;
  // Three characters of "9. " and 297 of "X" make the 300 named in the message.
  const std::string long_name = "9. " + std::string(297, 'X');
  run.names({"9. Mirdo Velko", long_name, "9. Hrun", "9. Novák"});
  run.write_config();
  const auto r = run.run(kFoldersOnly);
  // A name that cannot be used is a warning for its row and not a failure, so the rows after it
  // are handled and the exit code stays 0.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("⚠️ Přeskakuji název složky '" + long_name +
                               "' (řádek 3): je dlouhý 300 znaků, Windows dovolí v názvu složky nejvýše 255.\n"));
  EXPECT_EQ(entries_of(run.klienti()), (std::set<std::string>{"9. Mirdo Velko", "9. Hrun", "9. Novák"}));
}

// Deep JSON from the web app and in config.json, with the 1 MiB stack of a
// Windows main thread: a document within the nesting limit is read, a deeper
// one takes its "cannot be read" branch, and the process never crashes.
TEST(GoogleScriptTask, DeeplyNestedJsonTakesTheUnreadableBranchEvenOnASmallStack) {
  for (const int depth : {10, 1000, 100000}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    const bool readable = depth <= runtime::JSON_NESTING_LIMIT;
    {
      GasRun run;
      run.stack_kib = 1024;
      const std::string answer = R"({"ok": true, "result": {"ok": true, "dateLabel": "9.10.2025"}, "hloubka": )" +
                                 nested_arrays(depth - 1) + "}";
      run.app.answer_text(answer, "application/json");
      const auto r = run.run(kScript);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      // Read, it gives its summary; unreadable, it is an answer that is no JSON
      // and is shown as it came, which the task does not count as an error.
      EXPECT_EQ(r.out.find("📊 Shrnutí: datum 9.10.2025") != std::string::npos, readable) << r.out.substr(0, 2000);
      EXPECT_THAT(r.out, HasSubstr("✅ Automatika spuštěna.\n"));
      EXPECT_TRUE(fs::is_directory(run.klienti() / "9. Hrun"));
    }
    {
      GasRun run;
      run.stack_kib = 1024;
      run.write_config();
      std::string text = test_support::read_file(run.technik() / "config.json");
      text.insert(text.find('{') + 1, "\n  \"hloubka\": " + nested_arrays(depth - 1) + ",");
      test_support::write_file(run.technik() / "config.json", text);
      test_support::RunOptions o;
      o.timeout = std::chrono::seconds(60);
      o.working_directory = run.inst->root();
      auto r = test_support::run_program_on_stack(run.inst->executable(), {"--run-task", kFoldersOnly}, 1024, o);
      r.err = test_support::printed_text(r.err);
      EXPECT_FALSE(r.crashed);
      EXPECT_FALSE(r.timed_out);
      if (readable) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::is_directory(run.klienti() / "9. Hrun"));
      } else {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_THAT(r.err, HasSubstr("Nejde načíst JSON konfiguraci"));
        EXPECT_THAT(r.err, HasSubstr("JSON je vnořený hlouběji než 256 úrovní"));
        EXPECT_FALSE(fs::exists(run.klienti()));
      }
    }
  }
}

TEST(FolderOnlyTask, ConfigurationAndSheetErrors) {
  struct Case {
    const char* name;
    // Receives the whole GasRun, since some cases change the config and others the fake Google.
    std::function<void(GasRun&)> change;
    std::string error;
  };
  // A key that is absent and one that holds only spaces give different messages. The last two
  // cases fail at the sheet itself and look only for the name that the error has to mention.
  std::vector<Case> cases = {
      {"no spreadsheet_id key", [](GasRun& r) { r.config.erase("spreadsheet_id"); },
       "❌ Task 'vytvor_slozky_bez_noveho_mailu' skončil chybou: V config.json chybí klíč 'spreadsheet_id'.\n"},
      {"no klienti_path key", [](GasRun& r) { r.config.erase("klienti_path"); },
       "❌ Task 'vytvor_slozky_bez_noveho_mailu' skončil chybou: V config.json chybí klíč 'klienti_path'.\n"},
      {"empty spreadsheet_id", [](GasRun& r) { r.config["spreadsheet_id"] = " "; },
       "❌ Task 'vytvor_slozky_bez_noveho_mailu' skončil chybou: Chybí spreadsheet_id v config.json.\n"},
      {"no worksheet Tarvo",
       [](GasRun& r) {
         r.google.add_spreadsheet(kSpreadsheet, {FakeWorksheet{"List 1", {{"a", "b"}}}});
       },
       "Tarvo"},
      {"spreadsheet not shared", [](GasRun& r) { r.google.deny_access(kSpreadsheet); }, "sheet-tarvo-1"},
  };
  for (const auto& c : cases) {
    GasRun run;
    c.change(run);
    const auto r = run.run(kFoldersOnly);
    EXPECT_NE(r.exit_code, 0) << c.name;
    // The configuration cases compare the complete error line with its line end, the sheet cases
    // only a part of it.
    EXPECT_THAT(r.err, HasSubstr(c.error)) << c.name << "\n" << r.err;
    EXPECT_FALSE(fs::exists(run.klienti())) << c.name;
  }
  // An empty klienti_path means the data root's Klienti folder, not the working folder.
  GasRun run;
  run.config["klienti_path"] = "";
  const auto r = run.run(kFoldersOnly);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(entries_of(run.klienti()), (std::set<std::string>{"9. Mirdo Velko", "9. Hrun"}));
  // root() is the working folder of the run, so a folder found here would mean that the empty path
  // was taken as the current folder.
  EXPECT_FALSE(fs::exists(run.inst->root() / "9. Mirdo Velko"));
}

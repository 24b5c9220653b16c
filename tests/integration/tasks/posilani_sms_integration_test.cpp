// posilani_sms run as the real executable from a temporary installation,
// against a fake Google (token endpoint and Sheets) and a fake httpSMS, with
// the technician's answers on standard input.

#include "fake_services/fake_google.h"
#include "fake_services/fake_httpsms.h"
#include "platform/secret_store.h"
#include "runtime/config_utils.h"
#include "runtime/json_file.h"
#include "runtime/secrets.h"
#include "support/installation.h"
#include "support/output_checks.h"
#include "support/process_runner.h"
#include "tasks/posilani_sms/sms_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using test_support::count_of;
using namespace fake_services;
using runtime::Json;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The fake httpSMS is built with this key and the configuration carries the same one. run() also
// searches the task's output, errors and log for it, so it must stay a string that no ordinary
// message could contain.
constexpr const char* kApiKey = "hsms-Klic-9f8e7d6c5b4a";
constexpr const char* kSender = "+420 777 000 111";
// rows() registers the fake spreadsheet under this id and the constructor puts the same id in the
// configuration. If the two differed, the task would ask for a sheet that the fake does not hold.
constexpr const char* kSpreadsheet = "sheet-tarvo-1";

using Row = std::vector<std::string>;

// The column order is fixed: request_id_of() reads time, name, address and phone at indexes 2 to 5
// of a job row. The date comes from cell 1 of this header, because the same cell of a job row
// holds only the day and a name, as in "9. Mirdo".
const Row kHeader{"#", "9.10.2025", "Čas", "Jméno", "Adresa", "Telefon", "Poznámka"};
// This name is expected back as "Velko Mirdo". The phone stays spaced in the sent message but
// becomes +420123456789 in the history query.
const Row kMirdo{"1", "9. Mirdo", "8:00-10:00", "Mirdo, Velko", "Hlavní 12, Brno", "+420 123 456 789", ""};
// The note carries the code 1234A5678, so a run with this row asks two questions, the socket one
// and then the sending one. kMirdo has an empty note and leads to the sending question alone.
const Row kSocketJob{
    "2", "9. Hrun", "10:00-12:00", "Hrun", "Dlouhá 5, Brno", "00420 600 100 200", "QR zásuvky: 1234A5678"};

struct SmsRun {
  SmsRun() : google(server), sms(server, kApiKey) {
    test_support::InstallationOptions o;
    o.link_executable = true;
    o.data_root_saved = true;
    inst = std::make_unique<test_support::TestInstallation>(o);
    inst->env().set("TARVO_LAUNCHER_SHEETS_API_URL", google.sheets_api_url());
    config = runtime::default_main_config();
    config["spreadsheet_id"] = kSpreadsheet;
    config["httpsms_api_key"] = kApiKey;
    config["httpsms_api_url"] = sms.base_url();
    config["sms_from_number"] = kSender;
    config["technik_jmeno"] = "Tomáš Technik";
    google.write_service_account_key(technik() / "google_api_key.json");
  }

  runtime::fs::path technik() const { return inst->default_data_root() / "Technik"; }
  runtime::fs::path log_file() const { return inst->default_data_root() / "Logs" / "log.txt"; }

  // The rows are taken by value because the header is inserted in front of them. rows({})
  // therefore still yields a sheet with its header row, and the task is expected to call that
  // sheet empty.
  void rows(std::vector<Row> job_rows) {
    job_rows.insert(job_rows.begin(), kHeader);
    google.add_spreadsheet(kSpreadsheet, {FakeWorksheet{"Tarvo", job_rows}});
  }

  test_support::RunResult run(const std::string& answers) {
    test_support::write_file(technik() / "config.json", runtime::dump_json_document(config));
    test_support::RunOptions o;
    o.standard_input = answers;
    o.timeout = std::chrono::seconds(60);
    o.working_directory = inst->root();
    auto r = stack_kib == 0
                 ? test_support::run_program(inst->executable(), {"--run-task", "posilani_sms"}, o)
                 : test_support::run_program_on_stack(inst->executable(), {"--run-task", "posilani_sms"}, stack_kib, o);
    r.out = test_support::printed_text(r.out);
    r.err = test_support::printed_text(r.err);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.crashed);
    log_text = std::filesystem::exists(log_file()) ? test_support::read_file(log_file()) : "";
    // The key never leaves the configuration: not in output, errors or the log.
    EXPECT_THAT(r.out, Not(HasSubstr(kApiKey)));
    EXPECT_THAT(r.err, Not(HasSubstr(kApiKey)));
    EXPECT_THAT(log_text, Not(HasSubstr(kApiKey)));
    return r;
  }

  // Works out the id the task should give a row, using the task's own normalize_name(),
  // build_request_identity() and request_id_for(). The tests thus check which values enter the id
  // and where it turns up, not how it is computed. For kMirdo the inputs are its phone,
  // "9.10.2025", "8:00-10:00", the normalized name, the address, "sms.txt" and an empty socket
  // code.
  static std::string request_id_of(const Row& row, const std::string& template_name, const std::string& socket = "") {
    tasks::posilani_sms::RequestIdentityInput in{
        row[5], kHeader[1], row[2], tasks::posilani_sms::normalize_name(row[3]), row[4], template_name, socket};
    return tasks::posilani_sms::request_id_for(tasks::posilani_sms::build_request_identity(in));
  }

  // Must stay declared before google and sms, which are constructed from it. Members are
  // initialised in declaration order and destroyed in reverse, so the server also outlives both.
  FakeHttpsServer server;
  TrustTestCa trust;
  FakeGoogle google;
  FakeHttpSms sms;
  std::unique_ptr<test_support::TestInstallation> inst;
  Json config;
  std::string log_text;
  // The value goes to "ulimit -s", which counts in KiB. The shell then execs the task, so exit
  // code and crash state are the task's own. In the command "$0" is the executable and "$@" the
  // remaining arguments, which keeps a path with spaces in one piece.
  int stack_kib = 0;  // 0: the system's default stack
};

}  // namespace

// Follows one confirmed job from the sheet row to the request body, the history query, the output
// and the log line. A single "a" is enough because kMirdo raises no socket question.
TEST(PosilaniSms, SendsAfterConfirmationWithTheDocumentedRequest) {
  SmsRun run;
  run.rows({kMirdo});
  // With this variable set, the output has to begin with the @@LOG_CONTEXT@@ line checked further
  // down.
  run.inst->env().set("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1");  // as the launcher starts it
  const auto r = run.run("a\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string id = SmsRun::request_id_of(kMirdo, "sms.txt");
  ASSERT_EQ(run.sms.accepted_sends().size(), 1u) << r.out;
  const auto body = run.sms.accepted_sends()[0];
  std::vector<std::string> keys;
  // ElementsAre compares in order, so the body must hold exactly these four keys in this sequence.
  // The sequence is not alphabetical, so the check also depends on the JSON type keeping the order
  // of the document.
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("from", "to", "content", "request_id"));
  EXPECT_EQ(body["from"], kSender);
  EXPECT_EQ(body["to"], "+420 123 456 789");
  EXPECT_EQ(body["request_id"], id);
  // The date in the text comes from the header, while the address and the time come from the row.
  EXPECT_THAT(
      body["content"].get<std::string>(),
      HasSubstr(
          "dne 9.10.2025 k Vám přijedu instalovat internet na adrese Hlavní 12, Brno v orientačním čase 8:00-10:00."));
  EXPECT_THAT(body["content"].get<std::string>(), ::testing::EndsWith("S pozdravem\nTomáš Technik, Linkora technik"));

  // The server's own record counts requests, not just accepted messages. One send and one history
  // query mean that nothing was repeated and that an empty history needs no second page.
  const auto sends = run.server.requests_to("/v1/messages/send");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].header("x-api-key"), kApiKey);
  EXPECT_EQ(sends[0].header("Accept"), "application/json");
  EXPECT_EQ(sends[0].header("Content-Type"), "application/json");
  const auto history = run.server.requests_to("/v1/messages");
  ASSERT_EQ(history.size(), 1u);
  std::vector<std::string> params;
  for (const auto& [k, v] : history[0].query_params) params.push_back(k + "=" + v);
  EXPECT_THAT(params, ::testing::ElementsAre("skip=0", "owner=+420777000111", "contact=+420123456789", "limit=100"));
  EXPECT_EQ(run.google.grants().size(), 1u);  // one token for the whole run

  EXPECT_THAT(r.out, ::testing::StartsWith("@@LOG_CONTEXT@@ posilani_sms\n"));
  EXPECT_THAT(
      r.out,
      HasSubstr("🔎 Kontrola duplicity přes httpSMS: owner=+420777000111, contact=+420123456789, request_id=" + id));
  EXPECT_THAT(r.out, HasSubstr("➡️ Příjemce:   +420 123 456 789\n➡️ Jméno:      Velko Mirdo\n"));
  EXPECT_THAT(r.out, HasSubstr("✅ SMS úspěšně odeslána!"));
  EXPECT_THAT(r.out, HasSubstr("Hotovo. Odesláno: 1, přeskočeno: 0"));
  // The request_id in this line matters beyond reporting: when the history cannot be read, a later
  // run looks for it in the log to recognise an SMS already sent.
  EXPECT_THAT(run.log_text,
              HasSubstr("✅ SMS_SENT request_id=" + id +
                        " to=+420 123 456 789 name=Velko Mirdo template=sms.txt socket_confirmed=False socket=''"));
}

// A history message with the job's own request id blocks the send when it was delivered, and also
// when it has no status but does have a sent_at time. With the status "failed" it does not block,
// so the customer can be texted again.
TEST(PosilaniSms, DuplicatesFromTheHistory) {
  struct Case {
    const char* name;
    SmsHistoryMessage message;  // to/from filled below
    bool blocks;
    const char* reason;
  };
  const std::string id = SmsRun::request_id_of(kMirdo, "sms.txt");
  std::vector<Case> cases = {
      {"same request id, delivered",
       {"", "", "jiný text", "delivered", id, "", ""},
       true,
       "reason=duplicate_api api_status=delivered"},
      {"same request id, failed", {"", "", "jiný text", "failed", id, "", ""}, false, ""},
      {"same request id, no status but sent_at",
       {"", "", "x", "", id, "2025-10-09T08:00:00Z", ""},
       true,
       "reason=duplicate_api api_status=(prázdný)"},
      {"other request id, same content", {"", "", "", "delivered", "cizi-id", "", ""}, false, ""},
  };
  for (auto& c : cases) {
    // A fresh installation for each case, so that neither the log nor the stored messages of one
    // case can decide the next.
    SmsRun run;
    run.rows({kMirdo});
    // The compact form of the numbers, as the task sends them in its history query for this row.
    c.message.owner = "+420777000111";
    c.message.contact = "+420123456789";
    run.sms.add_history(c.message);
    const auto r = run.run("a\n");
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(run.sms.accepted_sends().size(), c.blocks ? 0u : 1u) << c.name << "\n" << r.out;
    if (c.blocks) {
      EXPECT_THAT(r.out, HasSubstr("⚠️ Tato SMS už existuje v historii httpSMS. Přeskakuji.")) << c.name;
      EXPECT_THAT(run.log_text, HasSubstr("⏭️ SMS_SKIP request_id=" + id)) << c.name;
      EXPECT_THAT(run.log_text, HasSubstr(c.reason)) << c.name;
      EXPECT_THAT(r.out, HasSubstr("Hotovo. Odesláno: 0, přeskočeno: 1")) << c.name;
    }
  }
}

TEST(PosilaniSms, LegacyMessageWithTheSameContentBlocks) {
  SmsRun run;
  run.rows({kMirdo});
  // First run sends; its text is what an older installation would have sent
  // without a request id.
  ASSERT_EQ(run.run("a\n").exit_code, 0);
  // Taking the text from a real send spares the test a copy of the template. at() throws when
  // nothing was sent, which fails the test here instead of reading past the end.
  const std::string content = run.sms.accepted_sends().at(0)["content"];
  // The second installation has no log of the first send, so only the history entry added below
  // can stop this message.
  SmsRun second;
  second.rows({kMirdo});
  // The added spaces and the line break at the end show that surrounding whitespace does not hide
  // a match. The empty request id is what makes this a legacy message.
  second.sms.add_history({"+420777000111", "+420123456789", "  " + content + "\r\n", "sent", "", "", ""});
  const auto r = second.run("a\n");
  EXPECT_THAT(r.out, HasSubstr("ℹ️ Nalezena legacy SMS bez request_id, ale se stejným obsahem. Přeskakuji."));
  EXPECT_TRUE(second.sms.accepted_sends().empty());
  EXPECT_THAT(second.log_text, HasSubstr("reason=duplicate_api_legacy_content api_status=sent"));
}

// When the history answers 500, the log alone decides. With a line holding the same request id the
// job is skipped; without a log the SMS goes out.
TEST(PosilaniSms, HistoryFailureFallsBackToTheLog) {
  const std::string id = SmsRun::request_id_of(kMirdo, "sms.txt");
  for (const bool logged_before : {true, false}) {
    SmsRun run;
    run.rows({kMirdo});
    run.sms.fail_history(500);
    if (logged_before) {
      // The seeded line carries the test-mode marker SMS_SENT_TEST, so the fallback has to accept
      // that marker as proof of sending too.
      test_support::write_file(run.log_file(), "[09.10.2025 07:00:00] ✅ SMS_SENT_TEST request_id=" + id +
                                                   " to=+420 123 456 789 name=Velko Mirdo template=sms.txt\n");
    }
    const auto r = run.run("a\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.out,
                HasSubstr("⚠️ Nepodařilo se načíst historii httpSMS. Používám fallback log.txt. Detail: GET "
                          "/v1/messages vrátil 500: "));
    if (logged_before) {
      EXPECT_THAT(r.out, HasSubstr("⚠️ Tato SMS už byla odeslána (fallback podle logu)."));
      EXPECT_TRUE(run.sms.accepted_sends().empty());
      // The skip line keeps both the reason and the history error, so the log shows that the
      // decision did not come from the service.
      EXPECT_THAT(run.log_text, HasSubstr("reason=duplicate_log history_error='GET /v1/messages vrátil 500: "));
    } else {
      EXPECT_EQ(run.sms.accepted_sends().size(), 1u);
    }
  }
}

TEST(PosilaniSms, TenFullPagesEndTheCheckAndTheLogDecides) {
  SmsRun run;
  run.rows({kMirdo});
  // At 100 messages a page, 1000 messages fill the pages from skip=0 to skip=900. None has the
  // job's request id or text, so no page settles the question, and the next one would start at
  // skip=1000, where the check gives up.
  for (int i = 0; i < 1000; ++i) {
    run.sms.add_history({"+420777000111", "+420123456789", "stará zpráva " + std::to_string(i), "delivered",
                         "stare-id-" + std::to_string(i), "", ""});
  }
  const auto r = run.run("a\n");
  EXPECT_EQ(run.sms.history_requests(), 10u);
  EXPECT_THAT(r.out, HasSubstr("Kontrola historie překročila bezpečný limit stránkování (skip >= 1000)."));
  EXPECT_EQ(run.sms.accepted_sends().size(), 1u);  // the log holds no such SMS
}

// In test mode every message goes to the configured test number and the history is not asked at
// all. The second half leaves that number out, and the task must then stop before sending.
TEST(PosilaniSms, TestModeSkipsTheChecksAndMarksTheLines) {
  SmsRun run;
  run.rows({kMirdo});
  run.config["sms_test_mode"] = true;
  run.config["sms_test_to_number"] = "+420 999 888 777";
  const auto r = run.run("a\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("🚧 TEST MODE ACTIVE — všechny SMS budou odeslány na TEST_TO_NUMBER"));
  EXPECT_EQ(run.sms.history_requests(), 0u);
  ASSERT_EQ(run.sms.accepted_sends().size(), 1u);
  EXPECT_EQ(run.sms.accepted_sends()[0]["to"], "+420 999 888 777");
  // The id is still computed from the customer's row with its own phone. Only the recipient is
  // replaced by the test number.
  EXPECT_THAT(run.log_text, HasSubstr("✅ SMS_SENT_TEST request_id=" + SmsRun::request_id_of(kMirdo, "sms.txt") +
                                      " to=+420 999 888 777"));

  SmsRun missing;
  missing.rows({kMirdo});
  missing.config["sms_test_mode"] = true;
  const auto m = missing.run("a\n");
  EXPECT_EQ(m.exit_code, 0);
  EXPECT_THAT(m.out, HasSubstr("❌ TEST_MODE je zapnutý, ale chybí sms_test_to_number."));
  // The closing summary is missing because the task ends before it handles a job, though its exit
  // code is still 0.
  EXPECT_THAT(m.out, Not(HasSubstr("Hotovo.")));
}

TEST(PosilaniSms, AMemberOfTheWrongTypeEndsTheTaskNamingItBeforeAnySend) {
  struct Case {
    const char* key;
    Json value;
    const char* type;
  } cases[] = {
      {"sms_test_to_number", Json::array(), "pole"},
      {"sms_from_number", Json::object(), "objekt"},
      {"technik_podpis", true, "logická hodnota"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    SmsRun run;
    run.rows({kMirdo});
    run.config["sms_test_mode"] = "true";
    run.config["sms_test_to_number"] = "+420 999 888 777";
    run.config[c.key] = c.value;
    const auto r = run.run("a\na\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(
        r.err, HasSubstr(std::string("❌ Klíč '") + c.key + "' v config.json musí být text, ale je to " + c.type + "."));
    EXPECT_TRUE(run.sms.accepted_sends().empty());
    EXPECT_EQ(run.sms.history_requests(), 0u);
  }
  // A number is a fine phone number.
  SmsRun number;
  number.rows({kMirdo});
  number.config["sms_test_mode"] = 1;
  number.config["sms_test_to_number"] = 420999888777LL;
  const auto n = number.run("a\n");
  EXPECT_EQ(n.exit_code, 0) << n.err;
  ASSERT_EQ(number.sms.accepted_sends().size(), 1u);
  EXPECT_EQ(number.sms.accepted_sends()[0]["to"], "420999888777");
}

// Both questions meet the end of input and both fall back to "no". The first refusal keeps the
// plain template sms.txt, the second skips the SMS.
TEST(PosilaniSms, EndOfInputDeclinesAndTheSocketQuestionComesFirst) {
  SmsRun run;
  run.rows({kSocketJob});
  const auto r = run.run("");
  EXPECT_EQ(r.exit_code, 0);
  const auto socket_q =
      r.out.find("❓ Detekován socket kód '1234A5678'. Použít šablonu sms_socket.txt? (a/n) [default: n]");
  const auto check = r.out.find("🔎 Kontrola duplicity");
  // Both positions must be known to exist before they are compared. npos is the largest value of
  // its type, so a missing duplicate check would otherwise pass as coming after the socket
  // question.
  ASSERT_NE(socket_q, std::string::npos) << r.out;
  ASSERT_NE(check, std::string::npos);
  EXPECT_LT(socket_q, check);
  EXPECT_EQ(count_of(r.out, "⚠️ stdin není dostupné (EOF). Používám default: NE."), 2u);
  EXPECT_TRUE(run.sms.accepted_sends().empty());
  EXPECT_THAT(run.log_text, HasSubstr("⏭️ SMS_SKIP request_id="));
  EXPECT_THAT(run.log_text, HasSubstr("template=sms.txt socket_confirmed=False socket=''"));
}

// The first "a" accepts the socket template and the second confirms the send. The template name
// and the code both enter the request id, so the expected id is built with them.
TEST(PosilaniSms, ConfirmedSocketUsesTheSocketTemplate) {
  SmsRun run;
  run.rows({kSocketJob});
  const auto r = run.run("a\na\n");
  ASSERT_EQ(run.sms.accepted_sends().size(), 1u) << r.out;
  EXPECT_THAT(run.sms.accepted_sends()[0]["content"].get<std::string>(),
              HasSubstr("Máme evidovaný kód optické zásuvky: 1234A5678."));
  EXPECT_EQ(run.sms.accepted_sends()[0]["request_id"],
            SmsRun::request_id_of(kSocketJob, "sms_socket.txt", "1234A5678"));
  EXPECT_THAT(run.log_text, HasSubstr("template=sms_socket.txt socket_confirmed=True socket='1234A5678'"));
}

TEST(PosilaniSms, InvalidRegexFileFallsBackToTheDefaults) {
  SmsRun run;
  run.rows({kSocketJob});
  // The pattern opens a group without closing it, so it cannot be compiled. The default patterns
  // must then still find the code in the row.
  test_support::write_file(run.inst->root() / "_ours" / "Config" / "regex.json",
                           R"({"sms_socket_label_patterns": ["(nezavřená"]})");
  const auto r = run.run("n\nn\n");
  EXPECT_THAT(r.out, HasSubstr("⚠️ Neplatný regex v regex.json ("));
  EXPECT_THAT(r.out, HasSubstr("Používám výchozí regexy pro socket."));
  EXPECT_THAT(r.out, HasSubstr("Detekován socket kód '1234A5678'"));
}

TEST(PosilaniSms, EarlyEnds) {
  struct Case {
    const char* name;
    std::function<void(SmsRun&)> setup;
    const char* message;
  } cases[] = {
      {"empty sheet", [](SmsRun& r) { r.rows({}); }, "⚠️ Google Sheet je prázdný."},
      {"no key",
       [](SmsRun& r) {
         r.rows({kMirdo});
         r.config["httpsms_api_key"] = "";
       },
       "❌ Chybí httpsms_api_key v config.json."},
      {"no sender",
       [](SmsRun& r) {
         r.rows({kMirdo});
         r.config.erase("sms_from_number");
       },
       "❌ Chybí sms_from_number v config.json."},
      {"switched off",
       [](SmsRun& r) {
         r.rows({kMirdo});
         r.config["automation"]["send_sms"] = false;
       },
       "ℹ️ Odesilani SMS je v Tarvo Launcher nastaveni vypnute."},
      {"switched off as the text \"false\"",
       [](SmsRun& r) {
         r.rows({kMirdo});
         r.config["automation"]["send_sms"] = "false";
       },
       "ℹ️ Odesilani SMS je v Tarvo Launcher nastaveni vypnute."},
      {"switched off as the text \" Off \"",
       [](SmsRun& r) {
         r.rows({kMirdo});
         r.config["automation"]["send_sms"] = " Off ";
       },
       "ℹ️ Odesilani SMS je v Tarvo Launcher nastaveni vypnute."},
      {"key from another computer",
       [](SmsRun& r) {
         r.rows({kMirdo});
         r.config["httpsms_api_key"] = "tarvo-secret:1:aes-256-gcm:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
       },
       "❌ httpsms_api_key v config.json je uložený šifrovaně, ale na tomto počítači a pod tímto uživatelem ho nejde "
       "otevřít. Zadej klíč znovu v nastavení služeb."},
  };
  for (const auto& c : cases) {
    SmsRun run;
    c.setup(run);
    const auto r = run.run("a\n");
    EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << c.name;
    EXPECT_TRUE(run.sms.accepted_sends().empty()) << c.name;
  }
}

TEST(PosilaniSms, ProtectedKeyWorksAndPlainHttpIsRefused) {
  {
    SmsRun run;
    run.rows({kMirdo});
    run.config = runtime::protect_config_secrets(run.config);
    // Without this check the test could pass with the key still in plain text and prove nothing
    // about protected keys.
    ASSERT_TRUE(runtime::is_protected_secret(run.config["httpsms_api_key"].get<std::string>()));
    const auto r = run.run("a\n");
    EXPECT_EQ(run.sms.accepted_sends().size(), 1u) << r.out << r.err;
  }
  {
    SmsRun run;
    run.rows({kMirdo});
    // Same host and port as the working service, only the scheme differs. The refusal has to come
    // before any message is posted, and the server's record confirms it.
    run.config["httpsms_api_url"] = "http://127.0.0.1:" + std::to_string(run.server.port());
    const auto r = run.run("a\n");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_THAT(r.err, HasSubstr("http://"));
    EXPECT_TRUE(run.server.requests_to("/v1/messages/send").empty());
  }
}

TEST(PosilaniSms, AKeyFileOthersCouldReadIsMadeTheUsersAloneAndSaidSo) {
  SmsRun run;
  run.rows({kMirdo});
  run.config = runtime::protect_config_secrets(run.config);
  const std::filesystem::path key_file = platform::secret_key_file_path();
  ASSERT_TRUE(std::filesystem::exists(key_file));
  std::filesystem::permissions(key_file, std::filesystem::perms::others_read | std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  const auto r = run.run("a\n");
  EXPECT_EQ(run.sms.accepted_sends().size(), 1u) << r.out << r.err;
  const std::string notice = "⚠️ Soubor klíče " + key_file.string() +
                             " mohli číst i jiní uživatelé tohoto počítače. Práva jsem omezil jen na tebe (0600).";
  EXPECT_EQ(test_support::count_of(r.out, notice), 1u) << r.out;
  EXPECT_THAT(run.log_text, HasSubstr(notice));
  EXPECT_EQ(std::filesystem::status(key_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Once private, nothing more is said.
  const auto again = run.run("a\n");
  EXPECT_THAT(again.out, Not(HasSubstr("Soubor klíče")));
}

// A refused send is neither sent nor skipped, so both totals stay 0. The log marks it SMS_ERR,
// unlike the SMS_EXC of a dropped connection. The answer is printed with spaces after its colons
// and commas, so it has been parsed and written out again.
TEST(PosilaniSms, RefusedSendIsLoggedAsAnError) {
  SmsRun run;
  run.rows({kMirdo});
  run.sms.set_send_status(400, R"({"message":"neplatné číslo","status":"error"})");
  const auto r = run.run("a\n");
  EXPECT_THAT(r.out, HasSubstr("📡 Odpověď serveru: 400"));
  EXPECT_THAT(r.out, HasSubstr(R"(📨 Text odpovědi: {"message": "neplatné číslo", "status": "error"})"));
  EXPECT_THAT(r.out, HasSubstr("❌ SMS se nepodařilo odeslat."));
  EXPECT_THAT(run.log_text, HasSubstr(R"(⚠️ SMS_ERR request_id=)"));
  EXPECT_THAT(run.log_text, HasSubstr(R"(provider_payload='{"message": "neplatné číslo", "status": "error"}')"));
  EXPECT_THAT(r.out, HasSubstr("Hotovo. Odesláno: 0, přeskočeno: 0"));
}

// The service closes the connection after reading a send. The send never
// goes out a second time in that run: it is reported as failed, and the next
// run's history check decides whether it arrived.
TEST(PosilaniSms, ASendWhoseConnectionDropsIsPostedOnceAndTheNextRunDecides) {
  // A different phone number gives this job a history and a request id of its own, so the two
  // customers are decided independently.
  const Row second_job{"3", "9. Dvořák", "12:00-14:00", "Dvořák, Jan", "Lipová 3, Brno", "+420 777 222 333", ""};
  struct Case {
    SendDrop drop;
    std::size_t sent_by_the_second_run;  // the first run's messages that never arrived
  };
  // If the service queued the messages before dropping the connection, the second run finds both
  // in the history and sends 0. If it dropped first, the history is empty and the second run sends
  // 2.
  for (const Case& c : {Case{SendDrop::after_queueing, 0}, Case{SendDrop::before_queueing, 2}}) {
    const bool arrived = c.drop == SendDrop::after_queueing;
    SCOPED_TRACE(arrived ? "queued, then dropped" : "dropped before queueing");
    SmsRun run;
    run.rows({kMirdo, second_job});
    run.sms.set_send_drop(c.drop);
    const auto first = run.run("a\na\n");
    EXPECT_EQ(first.exit_code, 0) << first.err;
    // One POST per customer reached the service, each on a connection of its own.
    const auto sends = run.server.requests_to("/v1/messages/send");
    ASSERT_EQ(sends.size(), 2u) << first.out;
    EXPECT_THAT(sends[0].body, HasSubstr("+420 123 456 789"));
    EXPECT_THAT(sends[1].body, HasSubstr("+420 777 222 333"));
    // remote_port is the client's end of the connection. A port that differs from the history
    // queries shows that the POST did not reuse a connection they had left open.
    for (const auto& history : run.server.requests_to("/v1/messages")) {
      EXPECT_NE(history.remote_port, sends[0].remote_port);
      EXPECT_NE(history.remote_port, sends[1].remote_port);
    }
    EXPECT_EQ(run.sms.accepted_sends().size(), arrived ? 2u : 0u);
    EXPECT_EQ(count_of(first.out, "❌ Chyba připojení: "), 2u) << first.out;
    EXPECT_THAT(first.out, Not(HasSubstr("✅ SMS úspěšně odeslána!")));
    EXPECT_THAT(first.out, HasSubstr("Hotovo. Odesláno: 0, přeskočeno: 0"));
    EXPECT_EQ(count_of(run.log_text, "❌ SMS_EXC request_id="), 2u) << run.log_text;
    // A line claiming success would mislead the log fallback, which skips a job whose request id
    // it finds as sent.
    EXPECT_THAT(run.log_text, Not(HasSubstr("SMS_SENT")));

    run.sms.set_send_drop(SendDrop::none);
    // Clears only the recorded requests, so the count below covers the second run alone. The
    // accepted messages keep adding up over both runs: 2 + 0 when they were queued, 0 + 2 when
    // they were not.
    run.server.clear_requests();
    const auto again = run.run("a\na\n");
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(run.server.requests_to("/v1/messages/send").size(), c.sent_by_the_second_run) << again.out;
    EXPECT_EQ(run.sms.accepted_sends().size(), 2u);  // each customer texted exactly once over both runs
    if (arrived) {
      EXPECT_EQ(count_of(again.out, "⚠️ Tato SMS už existuje v historii httpSMS. Přeskakuji."), 2u) << again.out;
      EXPECT_THAT(again.out, HasSubstr("Hotovo. Odesláno: 0, přeskočeno: 2"));
    } else {
      EXPECT_THAT(again.out, HasSubstr("Hotovo. Odesláno: 2, přeskočeno: 0"));
    }
  }
}

// A history page and a regex.json nested deeper than the parser allows, on
// the 1 MiB stack of a Windows main thread: the page is an answer of an
// unexpected shape (the log decides), the file is broken (the default
// patterns serve), and the task goes on without a crash.
TEST(PosilaniSms, DeeplyNestedHistoryAndRegexFileTakeTheirUnreadableBranches) {
  // One depth inside the parser's limit and two beyond it. The largest would need far more stack
  // than the task has if the parser recursed through every level.
  for (const int depth : {10, 1000, 100000}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    const bool readable = depth <= runtime::JSON_NESTING_LIMIT;
    // The object around the arrays is a level too, so one array fewer is needed: for depth 10,
    // nine arrays and the object.
    const std::string arrays =
        std::string(static_cast<std::size_t>(depth - 1), '[') + std::string(static_cast<std::size_t>(depth - 1), ']');
    SmsRun run;
    run.stack_kib = 1024;
    run.rows({kMirdo});
    // The status is 200, so only the body can make the page unreadable. Its "data" list is empty,
    // so a page that does parse simply holds no duplicate.
    run.sms.fail_history(200, R"({"data": [], "hloubka": )" + arrays + "}");
    run.inst->write("_ours/Config/regex.json", R"({"hloubka": )" + arrays + "}");
    const auto r = run.run("a\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The SMS goes out at every depth. A readable page shows no duplicate, and after an unreadable
    // one the log shows none.
    EXPECT_EQ(run.sms.accepted_sends().size(), 1u);
    EXPECT_THAT(r.out, HasSubstr("✅ SMS úspěšně odeslána!"));
    const bool fell_back = r.out.find("Detail: GET /v1/messages vrátil neočekávaný JSON formát.") != std::string::npos;
    // The fallback message must appear exactly when the depth exceeds the limit. The output is cut
    // to 3000 characters to keep a failure report short.
    EXPECT_EQ(fell_back, !readable) << r.out.substr(0, 3000);
    EXPECT_EQ(r.err.find("regex.json") != std::string::npos, !readable) << r.err.substr(0, 3000);
    if (!readable) {
      EXPECT_THAT(r.err, HasSubstr("JSON je vnořený hlouběji než 256 úrovní"));
    }
  }
}

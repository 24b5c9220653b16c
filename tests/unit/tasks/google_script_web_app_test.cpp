// The web app task's request and its judging of answers, on tables of cases.

#include "runtime/config_utils.h"
#include "runtime/secrets.h"
#include "support/installation.h"
#include "tasks/google_script_automatika_a_slozky/web_app_answer.h"
#include "tasks/google_script_automatika_a_slozky/web_app_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tasks::google_script_automatika_a_slozky;
using runtime::Json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Turns a verdict into a word so that a failed comparison reads "success" against "error" and not
// two numbers. A new verdict needs its own case here, otherwise it shows as "?".
const char* verdict_name(Verdict v) {
  switch (v) {
    case Verdict::success:
      return "success";
    case Verdict::skipped:
      return "skipped";
    case Verdict::error:
      return "error";
  }
  return "?";
}

Json config_with(const char* automation_json) {
  Json config = runtime::default_main_config();
  config["web_app_url"] = "https://script.example/macros/s/AKfy/exec";
  config["automation"] = Json::parse(automation_json);
  return config;
}

// Runs a configuration through both steps, reading the settings and building the query, and
// flattens the pairs to "key=value" in their order. Values are not percent-encoded at this stage,
// and tests below rely on the positions: contacts flag, calendar flag, archive days.
std::vector<std::string> query_of(const Json& config) {
  std::vector<std::string> out;
  for (const auto& [k, v] : web_app_query(read_web_app_settings(config))) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

// Verdict and issue are two separate judgements of one answer: a bare "ok": false is an error with
// no issue to name. A failure outweighs a skip, and a mail import that was skipped makes the run
// an error, even when the run itself is marked as skipped. For the date in a message the import's
// baseDate goes before the run's dateLabel.
TEST(WebAppAnswer, Classification) {
  struct Case {
    const char* answer;
    Verdict verdict;
    const char* issue;  // nullptr: none
  } cases[] = {
      {R"({"ok":true,"result":{"ok":true,"mailImport":{"ok":true,"writtenBlocks":3}}})", Verdict::success, nullptr},
      {R"({"ok":false})", Verdict::error, nullptr},
      {R"({"ok":false,"result":{"mailImport":{"ok":false,"error":" Gmail: kvóta "}}})", Verdict::error, "Gmail: kvóta"},
      {R"({"ok":true,"result":{"ok":false,"skipped":true}})", Verdict::error, nullptr},
      {R"({"ok":true,"result":{"skipped":true,"dateLabel":"9.10.2025"}})", Verdict::skipped, nullptr},
      {R"({"result":{"mailImport":{"ok":false,"error":""}}})", Verdict::error, "Import mailu selhal."},
      {R"({"result":{"mailImport":{"skipped":true,"reason":"no_matching_email","baseDate":"8.10.2025"},"dateLabel":"9.10.2025"}})",
       Verdict::error, "Import mailu nenašel odpovídající předmět pro datum od 8.10.2025."},
      {R"({"result":{"mailImport":{"skipped":true,"reason":"no_matching_email"},"dateLabel":"9.10.2025"}})",
       Verdict::error, "Import mailu nenašel odpovídající předmět pro datum od 9.10.2025."},
      {R"({"result":{"mailImport":{"skipped":true,"reason":"no_email_threads","searchedThreads":0,"baseDate":"9.10.2025"}}})",
       Verdict::error, "Import mailu nic nenašel. Datum v B1: 9.10.2025 | nalezená vlákna: 0"},
      {R"({"result":{"mailImport":{"skipped":true,"reason":"no_email_threads","searchedThreads":"7"}}})",
       Verdict::error, "Import mailu nic nenašel. Datum v B1: (neznámé)"},
      {R"({"result":{"mailImport":{"skipped":true,"reason":""}}})", Verdict::error,
       "Import mailu byl přeskočen: mail_import_skipped"},
      {R"({"result":{"mailImport":{"skipped":true,"reason":"quota"},"skipped":true}})", Verdict::error,
       "Import mailu byl přeskočen: quota"},
      // Fields of the wrong type count as absent.
      {R"({"ok":"false","result":{"ok":0,"skipped":"true","mailImport":{"ok":"false","skipped":1}}})", Verdict::success,
       nullptr},
      {R"({"ok":true,"result":"hotovo"})", Verdict::success, nullptr},
      {R"({"ok":true,"result":{"mailImport":[{"ok":false}]}})", Verdict::success, nullptr},
      {R"([{"ok":false}])", Verdict::success, nullptr},
      {R"("chyba")", Verdict::success, nullptr},
      {R"(false)", Verdict::success, nullptr},
  };
  for (const auto& c : cases) {
    const Json answer = Json::parse(c.answer);
    // Compared as C strings by content; a plain equality check would compare the two pointers.
    EXPECT_STREQ(verdict_name(classify(answer)), verdict_name(c.verdict)) << c.answer;
    const auto issue = operational_issue(answer);
    if (c.issue == nullptr) {
      // The value is printed only to explain a failure; an empty optional gives an empty text here
      // and does not throw.
      EXPECT_FALSE(issue) << c.answer << " gave " << issue.value_or("");
    } else {
      // A missing issue becomes "(none)", so the mismatch is readable and the remaining rows still
      // run.
      EXPECT_EQ(issue.value_or("(none)"), c.issue) << c.answer;
    }
  }
}

// Parts that have data are joined with " | " and the others vanish, so an answer with nothing
// usable gives an empty line. Within calendar or contacts one valid count is enough and the
// missing ones show as 0, as in "kalendář +5 / existuje 0"; a count sent as text is no count, so
// {"created":"5"} drops the calendar part.
TEST(WebAppAnswer, SummaryLine) {
  struct Case {
    const char* answer;
    const char* summary;
  } cases[] = {
      {R"({"result":{"dateLabel":"9.10.2025","mailImport":{"ok":true,"writtenBlocks":3},
          "calendar":{"created":2,"alreadyExisting":1},"contacts":{"created":1,"archived":4,"deletedDuplicates":0}}})",
       "datum 9.10.2025 | mail bloky 3 | kalendář +2 / existuje 1 | kontakty +1 / archiv 4 / duplicity 0"},
      {R"({"result":{"mailImport":{"skipped":true,"reason":"no_email_threads","searchedThreads":12}}})",
       "mail žádná vlákna (12)"},
      {R"({"result":{"mailImport":{"skipped":true,"reason":"no_email_threads","searchedThreads":1.5}}})",
       "mail žádná vlákna"},
      {R"({"result":{"dateLabel":"9.10.2025","mailImport":{"skipped":true,"reason":"no_matching_email","baseDate":"8.10.2025"}}})",
       "datum 9.10.2025 | mail bez shody od 8.10.2025"},
      // The summary names the import's own base date only, not the run's.
      {R"({"result":{"dateLabel":"9.10.2025","mailImport":{"skipped":true,"reason":"no_matching_email"}}})",
       "datum 9.10.2025 | mail bez shody"},
      {R"({"result":{"mailImport":{"skipped":true,"reason":"quota"}}})", "mail přeskočen: quota"},
      {R"({"result":{"mailImport":{"skipped":true}}})", "mail přeskočen"},
      {R"({"result":{"mailImport":{"ok":true,"writtenBlocks":"3"}}})", ""},
      {R"({"result":{"calendar":{"created":5}}})", "kalendář +5 / existuje 0"},
      {R"({"result":{"calendar":{"alreadyExisting":2}}})", "kalendář +0 / existuje 2"},
      {R"({"result":{"calendar":{"created":"5"},"contacts":{"archived":3}}})", "kontakty +0 / archiv 3 / duplicity 0"},
      {R"({"result":{"dateLabel":"  ","contacts":{}}})", ""},
      {R"({"dateLabel":"9.10.2025"})", ""},
      {R"([1])", ""},
  };
  for (const auto& c : cases) {
    // The whole line is compared, including separators and order, because it is shown to the user
    // as it is.
    EXPECT_EQ(summary_line(Json::parse(c.answer)), c.summary) << c.answer;
  }
}

// Either sign is enough: an HTML content type, whatever the body, or a body that starts with a
// doctype or html tag after optional blanks, in any case of letters. A tag further inside does not
// count, so JSON that carries "<html>" in a value is still JSON, and so is the unfinished "<htm"
// no page.
TEST(WebAppAnswer, HtmlDetection) {
  struct Case {
    const char* content_type;
    const char* body;
    bool html;
  } cases[] = {
      {"text/html; charset=utf-8", "{}", true},
      {"TEXT/HTML", "", true},
      {"application/json", " \r\n\t<!DOCTYPE HTML><p>", true},
      {"", "<HTML lang=cs>", true},
      {"text/plain", "<html>", true},
      {"application/json", R"({"html":"<html>"})", false},
      {"text/plain", "<div>chyba</div>", false},
      {"", "<htm", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_html_answer(c.content_type, c.body), c.html) << c.content_type << " | " << c.body;
  }
}

// Sources are tried in order: the error box, an element with the class "header", then the title;
// one that holds no text passes the turn on, as the box with just a line break does. "headerbar"
// does not match because class names are compared as whole words.
TEST(WebAppAnswer, MessageOfAnHtmlPage) {
  // The style has to match this text to the letter, so a single added blank, as in the second row,
  // already makes the box unrecognised.
  const std::string box = R"(<div style="text-align:center;font-family:monospace;margin:50px auto 0;max-width:600px">)";
  struct Case {
    std::string page;
    std::string message;
  } cases[] = {
      {"<!DOCTYPE html><html><head><title>Chyba</title></head><body>" + box +
           "Exception: List &quot;Tarvo&quot; nenalezen (řádek 12, soubor &#39;Kód&#39;)</div></body></html>",
       R"(Exception: List "Tarvo" nenalezen (řádek 12, soubor 'Kód'))"},
      // The style must be exactly the error box's; otherwise the title speaks.
      {R"(<title>Chyba</title><div style="text-align:center; font-family:monospace">x</div>)", "Chyba"},
      {"<html><DIV class='main header wide'><b>Stránka</b>\n   nenalezena</DIV><title>T</title>", "Stránka nenalezena"},
      {R"(<div class="headerbar">ne</div><title>Titulek</title>)", "Titulek"},
      {box + " <br> </div><title>Titulek</title>", "Titulek"},
      {"<TITLE>\n  Přihlášení –\n  Účty Google\n</TITLE>", "Přihlášení – Účty Google"},
      {"<title>první</title><title>druhý</title>", "první"},
      {R"(<div class="header">hlavička</div>)" + box + "výjimka</div>", "výjimka"},
      {box + "A<div>B</div>C</div>", "A B"},
      {"<title>&amp;lt;b&amp;gt; &#x1F600; &#0; &neznamy; &amp bez středníku</title>",
       "&lt;b&gt; \U0001F600 \uFFFD &neznamy; &amp bez středníku"},
      {"<html><body><p>nic</p></body></html>", ""},
  };
  for (const auto& c : cases) {
    // Tags turn into blanks and runs of blanks shrink to one. The text ends at the first closing
    // div, so "A<div>B</div>C" gives "A B". Entities are decoded once: "&amp;lt;" becomes "&lt;"
    // and not "<", while unknown or unterminated ones stay as written.
    EXPECT_EQ(html_message(c.page), c.message) << c.page;
  }
}

// Whatever came back is reduced to something that can be shown: JSON is rewritten compactly with
// Czech letters kept, a JSON text loses its quotes, plain text is trimmed and a page gives its
// message. A page without a message gets a fixed sentence, so the user is not shown raw markup.
TEST(WebAppAnswer, AnswerText) {
  struct Case {
    const char* content_type;
    std::string body;
    std::string text;
  } cases[] = {
      {"application/json", "{ \"ok\" : true,\n  \"zpráva\": \"čau\" }", R"({"ok":true,"zpráva":"čau"})"},
      {"application/json", "[1, 2]", "[1,2]"},
      {"application/json", R"("jen text")", "jen text"},
      {"text/plain", "  Hotovo.\n", "Hotovo."},
      {"text/html", "<title>Chyba &amp; konec</title>", "Chyba & konec"},
      {"text/plain", "<!doctype html><p>bez zprávy</p>", "WebApp vrátila HTML stránku místo JSON odpovědi."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_text(c.content_type, c.body), c.text) << c.body;
  }
}

TEST(WebAppRequest, FlagsAndArchiveDays) {
  test_support::TestInstallation inst;
  EXPECT_THAT(query_of(runtime::default_main_config()),
              ElementsAre("save_to_contacts=1", "save_to_calendar=1", "contacts_archive_days=90", "source=launcher"));
  struct Flag {
    const char* value;
    const char* sent;
  } flags[] = {{"false", "0"}, {"0", "0"}, {"\"\"", "0"},   {"null", "0"}, {"[]", "0"},
               {"true", "1"},  {"1", "1"}, {"\"ne\"", "1"}, {"0.5", "1"},  {"{\"a\":1}", "1"}};
  for (const auto& f : flags) {
    const std::string automation =
        std::string(R"({"save_to_contacts":)") + f.value + R"(,"save_to_calendar":)" + f.value + "}";
    const auto q = query_of(config_with(automation.c_str()));
    EXPECT_EQ(q.at(0), std::string("save_to_contacts=") + f.sent) << f.value;
    EXPECT_EQ(q.at(1), std::string("save_to_calendar=") + f.sent) << f.value;
  }
  struct Days {
    const char* value;
    const char* sent;
  } days[] = {{"-5", "0"},    {"\"30\"", "30"},  {"\"abc\"", "90"}, {"12.9", "12"},  {"\" 7 \"", "7"},
              {"null", "90"}, {"\"1.5\"", "90"}, {"0", "0"},        {"\"-3\"", "0"}, {"[]", "90"}};
  for (const auto& d : days) {
    const auto q = query_of(config_with((std::string(R"({"contacts_archive_days":)") + d.value + "}").c_str()));
    EXPECT_EQ(q.at(2), std::string("contacts_archive_days=") + d.sent) << d.value;
  }
  // A configuration whose automation is no object uses the defaults.
  EXPECT_EQ(query_of(config_with("null")).at(2), "contacts_archive_days=90");
}

TEST(WebAppRequest, OptionalParametersAndTheProtectedToken) {
  test_support::TestInstallation inst;  // its own key for protected values
  Json config = runtime::default_main_config();
  config["web_app_url"] = "  https://script.example/macros/s/AKfy/exec  ";
  config["spreadsheet_id"] = " sheet-1 ";
  config["google_runtime_token"] = runtime::protect_secret("tok+en/1");
  ASSERT_TRUE(runtime::is_protected_secret(config["google_runtime_token"].get<std::string>()));
  EXPECT_THAT(query_of(config), ElementsAre("save_to_contacts=1", "save_to_calendar=1", "contacts_archive_days=90",
                                            "source=launcher", "spreadsheet_id=sheet-1", "runtime_token=tok+en/1"));
  const auto request = web_app_request(read_web_app_settings(config));
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url,
            "https://script.example/macros/s/AKfy/exec?save_to_contacts=1&save_to_calendar=1&contacts_archive_days=90"
            "&source=launcher&spreadsheet_id=sheet-1&runtime_token=tok%2Ben%2F1");
  EXPECT_TRUE(request.follow_redirects);
  EXPECT_EQ(request.connect_timeout, std::chrono::seconds(5));
  EXPECT_EQ(request.read_timeout, std::chrono::seconds(45));

  // A token protected for someone else does not open and is left out.
  config["google_runtime_token"] = "tarvo-secret:1:aes-256-gcm:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  config.erase("spreadsheet_id");
  EXPECT_THAT(query_of(config),
              ElementsAre("save_to_contacts=1", "save_to_calendar=1", "contacts_archive_days=90", "source=launcher"));
}

TEST(WebAppRequest, ReadinessOfAPerTechnicianRuntime) {
  test_support::TestInstallation inst;
  Json config = runtime::default_main_config();
  EXPECT_THAT(missing_runtime_items(read_web_app_settings(config)), IsEmpty());
  config["google_setup_mode"] = " per_technician_runtime ";
  EXPECT_THAT(missing_runtime_items(read_web_app_settings(config)),
              ElementsAre("web_app_url", "google_authorized_mailbox_email", "google_runtime_token", "spreadsheet_id"));
  config["web_app_url"] = "https://x.example/exec";
  config["google_authorized_mailbox_email"] = "technik@example.cz";
  config["spreadsheet_id"] = "sheet-1";
  config["google_runtime_token"] = "   ";
  EXPECT_THAT(missing_runtime_items(read_web_app_settings(config)), ElementsAre("google_runtime_token"));
  config["google_runtime_token"] = runtime::protect_secret("t0k3n");
  EXPECT_THAT(missing_runtime_items(read_web_app_settings(config)), IsEmpty());
  config["google_setup_mode"] = "shared";
  config["web_app_url"] = "";
  EXPECT_THAT(missing_runtime_items(read_web_app_settings(config)), IsEmpty());
}

// The secret is replaced in its plain form, in its percent-encoded form as it stands in a URL
// ("tok%2Ben%2F1"), and at each place it occurs. An empty secret leaves the text as it is, since
// an empty text would match everywhere.
TEST(WebAppRequest, SecretMasking) {
  struct Case {
    const char* text;
    const char* secret;
    const char* masked;
  } cases[] = {
      {"token tok+en/1 neplatný", "tok+en/1", "token *** neplatný"},
      {"?runtime_token=tok%2Ben%2F1&x=1", "tok+en/1", "?runtime_token=***&x=1"},
      {"dvakrát abc a abc", "abc", "dvakrát *** a ***"},
      {"nic tajného", "", "nic tajného"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mask_secret(c.text, c.secret), c.masked) << c.text;
  }
}

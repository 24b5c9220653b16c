// Google sheet access against the fake token endpoint and Sheets API on
// 127.0.0.1, through the real HTTPS client.

#include "runtime/google_sheets.h"
#include "fake_services/fake_google.h"
#include "net/curl_http_client.h"
#include "support/installation.h"

#include <gtest/gtest.h>

namespace {

using fake_services::FakeGoogle;
using fake_services::FakeHttpsServer;
using fake_services::FakeResponse;
using fake_services::FakeWorksheet;
using runtime::GoogleScopes;
using runtime::GoogleSheetsClient;
using runtime::GoogleSheetsError;
using runtime::ServiceAccountKey;
using runtime::WorksheetNotFoundError;
using Rows = std::vector<std::vector<std::string>>;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const SHEET_ID = "1AbC-job_sheet";

FakeWorksheet job_sheet() {
  FakeWorksheet sheet;
  sheet.title = "Tarvo";
  sheet.rows = {
      {"", "9.10.2025", "Čas", "Jméno", "", ""},
      {"1", "9. Novák", "8:00-10:00", "Novák, Jan", "Hlavní 12, Brno", "+420 123 456 789", ""},
      {"", "", "", "", ""},
      {"3", "9. Dvořák", "10:00-12:00", "Dvořák", "Lipová 3", "00420 777 000 111", "Kód: AB-12"},
  };
  sheet.unformatted = {{"B1", 45939}};
  return sheet;
}

class GoogleSheetsTest : public ::testing::Test {
 protected:
  fake_services::TrustTestCa trust;
  FakeHttpsServer server;
  FakeGoogle google{server};

  void SetUp() override {
    google.add_spreadsheet(
        SHEET_ID, {job_sheet(), FakeWorksheet{"LauncherRuntime", {{"klic", "hodnota"}}}, FakeWorksheet{"Prázdný", {}}});
  }

  runtime::GoogleSheetsOptions options() const {
    runtime::GoogleSheetsOptions o;
    o.http = net::make_curl_http_client();
    o.api_base_url = google.sheets_api_url();
    o.retry_pauses = {10ms};
    return o;
  }

  GoogleSheetsClient client(GoogleScopes scopes = GoogleScopes::sheets_and_drive) const {
    return GoogleSheetsClient(ServiceAccountKey::from_json(google.service_account_key(), "v paměti"), scopes,
                              options());
  }

  std::vector<std::string> render_options() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      if (r.path.find("/values/") != std::string::npos) out.push_back(r.param("valueRenderOption").value_or(""));
    }
    return out;
  }
};

TEST_F(GoogleSheetsTest, ReadsTheJobSheetAsItIsDisplayed) {
  const auto sheet = client().open_by_key(SHEET_ID).worksheet("Tarvo");

  const Rows expected = {
      {"", "9.10.2025", "Čas", "Jméno"},
      {"1", "9. Novák", "8:00-10:00", "Novák, Jan", "Hlavní 12, Brno", "+420 123 456 789"},
      {},
      {"3", "9. Dvořák", "10:00-12:00", "Dvořák", "Lipová 3", "00420 777 000 111", "Kód: AB-12"},
  };
  EXPECT_EQ(sheet.get_all_values(), expected);
  EXPECT_EQ(sheet.acell("B1"), "9.10.2025");
  EXPECT_EQ(sheet.acell("b2"), "9. Novák");
  EXPECT_EQ(sheet.acell("E1"), std::nullopt);   // empty cell
  EXPECT_EQ(sheet.acell("Z99"), std::nullopt);  // outside the data
  EXPECT_EQ(sheet.col_values(2), (std::vector<std::string>{"9.10.2025", "9. Novák", "", "9. Dvořák"}));
  EXPECT_EQ(sheet.col_values(7), (std::vector<std::string>{"", "", "", "Kód: AB-12"}));
  EXPECT_TRUE(sheet.col_values(27).empty());
  for (const auto& option : render_options()) {
    EXPECT_EQ(option, "FORMATTED_VALUE");
  }
  EXPECT_EQ(render_options().size(), 8u);
}

TEST_F(GoogleSheetsTest, AnEmptyWorksheetGivesNothing) {
  const auto sheet = client().open_by_key(SHEET_ID).worksheet("Prázdný");
  EXPECT_TRUE(sheet.get_all_values().empty());
  EXPECT_TRUE(sheet.col_values(2).empty());
  EXPECT_EQ(sheet.acell("B1"), std::nullopt);
}

TEST_F(GoogleSheetsTest, TitlesWithQuotesAndBadLabelsAndColumns) {
  google.add_spreadsheet("quoted", {FakeWorksheet{"Jobs 'A'!", {{"x", "y"}}}});
  const auto sheet = client().open_by_key("quoted").worksheet("Jobs 'A'!");
  EXPECT_EQ(sheet.acell("B1"), "y");
  for (const char* bad : {"", "1B", "B0", "B", "ABCD1", "B1:C2", "'T'!B1"}) {
    EXPECT_THROW(sheet.acell(bad), runtime::ArgumentError) << bad;
  }
  EXPECT_THROW(sheet.col_values(0), runtime::ArgumentError);
  const std::pair<int, const char*> letters[] = {{1, "A"}, {2, "B"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {703, "AAA"}};
  for (const auto& [n, text] : letters) {
    EXPECT_EQ(runtime::column_letters(n), text) << n;
  }
}

TEST_F(GoogleSheetsTest, OneTokenServesTheWholeRunAndCarriesTheRequestedScopes) {
  struct Case {
    GoogleScopes scopes;
    std::string scope_claim;
  } cases[] = {
      {GoogleScopes::sheets_and_drive,
       "https://www.googleapis.com/auth/spreadsheets https://www.googleapis.com/auth/drive"},
      {GoogleScopes::feeds_and_drive, "https://spreadsheets.google.com/feeds https://www.googleapis.com/auth/drive"},
  };
  for (const auto& c : cases) {
    const std::size_t before = google.grants().size();
    const auto c1 = client(c.scopes);
    const auto sheet = c1.open_by_key(SHEET_ID).worksheet("Tarvo");
    sheet.get_all_values();
    sheet.acell("B1");
    sheet.col_values(2);
    c1.open_by_key(SHEET_ID).worksheet("LauncherRuntime").get_all_values();

    const auto grants = google.grants();
    ASSERT_EQ(grants.size(), before + 1) << c.scope_claim;
    EXPECT_EQ(c1.token_requests(), 1);
    const auto& grant = grants.back();
    EXPECT_EQ(grant.scope, c.scope_claim);
    EXPECT_EQ(grant.issuer, FakeGoogle::CLIENT_EMAIL);
    EXPECT_EQ(grant.audience, google.token_uri());
    EXPECT_EQ(grant.expires_at - grant.issued_at, 3600);
    EXPECT_EQ(grant.key_id, FakeGoogle::PRIVATE_KEY_ID);
  }
  EXPECT_TRUE(google.rejections().empty());
}

TEST_F(GoogleSheetsTest, ATokenNearItsEndOrRevokedIsRenewed) {
  google.set_token_lifetime(30s);  // inside the renewal margin: every use renews
  const auto short_lived = client();
  const auto sheet = short_lived.open_by_key(SHEET_ID).worksheet("Tarvo");
  sheet.acell("B1");
  sheet.acell("B2");
  EXPECT_EQ(short_lived.token_requests(), 3);

  google.set_token_lifetime(3599s);
  const auto long_lived = client();
  const auto again = long_lived.open_by_key(SHEET_ID).worksheet("Tarvo");
  google.revoke_tokens();
  EXPECT_EQ(again.acell("B1"), "9.10.2025");
  EXPECT_EQ(again.acell("B2"), "9. Novák");
  EXPECT_EQ(long_lived.token_requests(), 2);
}

TEST_F(GoogleSheetsTest, OnlyAMissingWorksheetIsAMissingWorksheet) {
  const auto c = client();
  try {
    c.open_by_key(SHEET_ID).worksheet("tarvo");
    ADD_FAILURE() << "a worksheet of another letter case was accepted";
  } catch (const WorksheetNotFoundError& e) {
    EXPECT_EQ(e.title(), "tarvo");
    EXPECT_EQ(e.available_titles(), (std::vector<std::string>{"Tarvo", "LauncherRuntime", "Prázdný"}));
    EXPECT_NE(std::string(e.what()).find("'Tarvo', 'LauncherRuntime', 'Prázdný'"), std::string::npos) << e.what();
  }

  // The worksheet disappears after the spreadsheet was opened.
  const auto sheet = c.open_by_key(SHEET_ID).worksheet("LauncherRuntime");
  google.add_spreadsheet(SHEET_ID, {job_sheet()});
  EXPECT_THROW(sheet.get_all_values(), WorksheetNotFoundError);

  google.deny_access("locked");
  google.add_spreadsheet("locked", {job_sheet()});
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* text_part;
  } cases[] = {
      {"unknown spreadsheet", [&] { c.open_by_key("does-not-exist"); }, "neexistuje, nebo ji služební účet"},
      {"no access", [&] { c.open_by_key("locked"); }, "nasdílejte mu ji"},
      {"empty key", [&] { c.open_by_key("  "); }, "spreadsheet_id"},
      {"range refused with the worksheet present",
       [&] {
         server.script("GET", std::string("/v4/spreadsheets/") + SHEET_ID + "/values/'Tarvo'!B1",
                       {fake_services::google_error(400, "Unable to parse range: 'Tarvo'!B1", "INVALID_ARGUMENT")});
         c.open_by_key(SHEET_ID).worksheet("Tarvo").acell("B1");
       },
       "HTTP 400: Unable to parse range"},
  };
  for (const auto& k : cases) {
    try {
      k.act();
      ADD_FAILURE() << k.name << ": no error";
    } catch (const WorksheetNotFoundError& e) {
      ADD_FAILURE() << k.name << ": taken for a missing worksheet: " << e.what();
    } catch (const GoogleSheetsError& e) {
      EXPECT_NE(std::string(e.what()).find(k.text_part), std::string::npos) << k.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find("ya29."), std::string::npos) << e.what();
    }
  }
}

// A worksheet named without opening its spreadsheet: the read is the only
// request after the token, and whatever is missing is reported as it is for
// a worksheet opened from the spreadsheet's titles.
TEST_F(GoogleSheetsTest, AWorksheetReadWithoutOpeningTheSpreadsheetFirst) {
  const auto c = client();
  EXPECT_EQ(c.worksheet(SHEET_ID, "Tarvo").acell("B1"), "9.10.2025");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/token");
  EXPECT_EQ(seen[1].path, std::string("/v4/spreadsheets/") + SHEET_ID + "/values/'Tarvo'!B1");

  google.deny_access("locked");
  google.add_spreadsheet("locked", {job_sheet()});
  // Google finds a range's worksheet without regard to letter case and
  // names the worksheet it read in its answer.
  const std::string lower_case_path = std::string("/v4/spreadsheets/") + SHEET_ID + "/values/'tarvo'!B1";
  server.script("GET", lower_case_path,
                {FakeResponse::json(200, R"({"range":"Tarvo!B1","majorDimension":"ROWS","values":[["9.10.2025"]]})")});
  struct Case {
    const char* name;
    std::string spreadsheet;
    std::string title;
    const char* text_part;
    bool missing_worksheet;
  } cases[] = {
      {"worksheet not there", SHEET_ID, "Zakázky", "'Tarvo', 'LauncherRuntime', 'Prázdný'", true},
      {"worksheet of another letter case", SHEET_ID, "tarvo", "'Tarvo', 'LauncherRuntime', 'Prázdný'", true},
      {"unknown spreadsheet", "does-not-exist", "Tarvo", "neexistuje, nebo ji služební účet", false},
      {"no access", "locked", "Tarvo", "nasdílejte mu ji", false},
      {"empty key", "  ", "Tarvo", "spreadsheet_id", false},
  };
  for (const auto& k : cases) {
    try {
      c.worksheet(k.spreadsheet, k.title).acell("B1");
      ADD_FAILURE() << k.name << ": no error";
    } catch (const WorksheetNotFoundError& e) {
      EXPECT_TRUE(k.missing_worksheet) << k.name << ": taken for a missing worksheet: " << e.what();
      EXPECT_EQ(e.title(), k.title) << k.name;
      EXPECT_NE(std::string(e.what()).find(k.text_part), std::string::npos) << k.name << ": " << e.what();
    } catch (const GoogleSheetsError& e) {
      EXPECT_FALSE(k.missing_worksheet) << k.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(k.text_part), std::string::npos) << k.name << ": " << e.what();
    }
  }
  EXPECT_EQ(c.token_requests(), 1);
}

TEST_F(GoogleSheetsTest, RefusedAuthorisationAndServerTroubleAreReported) {
  // A stranger key: same account name, a private key Google does not know.
  GoogleSheetsClient stranger(ServiceAccountKey::from_json(google.stranger_service_account_key(), "v paměti"),
                              GoogleScopes::sheets_and_drive, options());
  try {
    stranger.open_by_key(SHEET_ID);
    ADD_FAILURE() << "a stranger key was accepted";
  } catch (const GoogleSheetsError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("odmítl přihlášení služebního účtu " + std::string(FakeGoogle::CLIENT_EMAIL)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Invalid JWT Signature."), std::string::npos) << text;
    EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos) << text;
  }

  google.refuse_grants("invalid_grant", "Account disabled");
  EXPECT_THROW(client().open_by_key(SHEET_ID), GoogleSheetsError);
  google.refuse_grants("", "");

  // A passing 503 is repeated; one that stays is an error.
  const std::string path = std::string("/v4/spreadsheets/") + SHEET_ID + "/values/'Tarvo'!B1";
  server.script(
      "GET", path,
      {fake_services::google_error(503, "The service is currently unavailable.", "UNAVAILABLE"),
       FakeResponse::json(200, R"({"range":"'Tarvo'!B1","majorDimension":"ROWS","values":[["9.10.2025"]]})")});
  const auto c = client();
  const auto sheet = c.open_by_key(SHEET_ID).worksheet("Tarvo");
  EXPECT_EQ(sheet.acell("B1"), "9.10.2025");
  EXPECT_EQ(server.requests_to(path).size(), 2u);
  server.script("GET", path,
                {fake_services::google_error(503, "The service is currently unavailable.", "UNAVAILABLE")});
  try {
    sheet.acell("B1");
    ADD_FAILURE() << "a lasting 503 was not reported";
  } catch (const GoogleSheetsError& e) {
    EXPECT_NE(std::string(e.what()).find("HTTP 503: The service is currently unavailable."), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(server.requests_to(path).size(), 4u);
}

TEST_F(GoogleSheetsTest, RetryAfterIsWaitedOutUpToTheCeilingAndALongerOneEndsTheRequest) {
  const std::string path = std::string("/v4/spreadsheets/") + SHEET_ID + "/values/'Tarvo'!B1";
  const FakeResponse good =
      FakeResponse::json(200, R"({"range":"'Tarvo'!B1","majorDimension":"ROWS","values":[["9.10.2025"]]})");
  const auto busy = [](int status, const std::string& after) {
    FakeResponse r = fake_services::google_error(status, "Quota exceeded for quota metric 'Read requests'.",
                                                 status == 429 ? "RESOURCE_EXHAUSTED" : "UNAVAILABLE");
    r.headers.emplace_back("Retry-After", after);
    return r;
  };
  auto o = options();
  o.retry_pauses = {10ms, 10ms};
  o.retry_after_ceiling = 3s;
  const GoogleSheetsClient c(ServiceAccountKey::from_json(google.service_account_key(), "v paměti"),
                             GoogleScopes::sheets_and_drive, std::move(o));
  const auto sheet = c.open_by_key(SHEET_ID).worksheet("Tarvo");

  struct Case {
    int status;
    std::string after;
    std::chrono::milliseconds at_least;
  };
  for (const Case& k : {Case{429, "1", 1000ms}, Case{503, "2", 2000ms}, Case{429, "soon", 0ms}}) {
    server.clear_requests();
    server.script("GET", path, {busy(k.status, k.after), good});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(sheet.acell("B1"), "9.10.2025") << k.after;
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, k.at_least) << k.after;
    EXPECT_LT(took, k.at_least + 1500ms) << k.after;
    EXPECT_EQ(server.requests_to(path).size(), 2u) << k.after;
  }

  for (const std::string& after : {std::string("120"), std::string("Sun, 06 Nov 2050 08:49:37 GMT")}) {
    server.clear_requests();
    server.script("GET", path, {busy(429, after), good});
    const auto started = std::chrono::steady_clock::now();
    try {
      sheet.acell("B1");
      ADD_FAILURE() << "a wait of " << after << " was not refused";
    } catch (const GoogleSheetsError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("Google je přetížený a žádá o další pokus až za "), std::string::npos) << text;
      EXPECT_NE(text.find("(HTTP 429: Quota exceeded for quota metric 'Read requests'.)"), std::string::npos) << text;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << after;
    EXPECT_EQ(server.requests_to(path).size(), 1u) << after;
  }
}

TEST(GoogleRetryAfter, SecondsOrAnHttpDate) {
  const auto now = std::chrono::system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    const char* value;
    std::optional<long long> seconds;
  } cases[] = {
      {"0", 0},
      {" 7 ", 7},
      {"120", 120},
      {"99999999999999999999", 999999999},
      {"Sun, 06 Nov 1994 08:49:47 GMT", 10},
      {"Sun, 06 Nov 1994 08:48:00 GMT", 0},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {"zítra", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto wait = runtime::retry_after_wait(c.value, now);
    ASSERT_EQ(wait.has_value(), c.seconds.has_value()) << c.value;
    if (wait) {
      EXPECT_EQ(wait->count(), *c.seconds) << c.value;
    }
  }
}

TEST_F(GoogleSheetsTest, AGoogleAnswerThatTricklesEndsAtTheDeadlineOfTheRequest) {
  const std::string path = std::string("/v4/spreadsheets/") + SHEET_ID + "/values/'Tarvo'!B1";
  FakeResponse trickle =
      FakeResponse::json(200, R"({"range":"'Tarvo'!B1","majorDimension":"ROWS","values":[["9.10.2025"]]})");
  trickle.chunks = 60;
  trickle.chunk_pause = 100ms;  // about 6 s, never quiet for long
  auto o = options();
  o.read_timeout = 2s;
  o.total_timeout = 800ms;
  const GoogleSheetsClient c(ServiceAccountKey::from_json(google.service_account_key(), "v paměti"),
                             GoogleScopes::sheets_and_drive, std::move(o));
  const auto sheet = c.open_by_key(SHEET_ID).worksheet("Tarvo");
  server.script("GET", path, {trickle});
  const auto started = std::chrono::steady_clock::now();
  try {
    sheet.acell("B1");
    ADD_FAILURE() << "the trickle was read to its end";
  } catch (const runtime::HttpError& e) {
    EXPECT_EQ(e.kind(), runtime::HttpError::Kind::timed_out) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(GoogleSheetsTest, NoServerIsATransportErrorNotAGoogleAnswer) {
  int closed_port = 0;
  {
    FakeHttpsServer gone;
    closed_port = gone.port();
  }
  auto o = options();
  o.api_base_url = "https://127.0.0.1:" + std::to_string(closed_port);
  runtime::Json key = google.service_account_key();
  key["token_uri"] = o.api_base_url + "/token";
  GoogleSheetsClient c(ServiceAccountKey::from_json(key, "v paměti"), GoogleScopes::sheets_and_drive, std::move(o));
  EXPECT_THROW(c.open_by_key(SHEET_ID), runtime::HttpError);
}

TEST_F(GoogleSheetsTest, PlainHttpAddressesAreRefusedBeforeAnythingIsSent) {
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.port());
  auto o = options();
  o.api_base_url = plain;
  EXPECT_THROW(GoogleSheetsClient(ServiceAccountKey::from_json(google.service_account_key(), "v paměti"),
                                  GoogleScopes::sheets_and_drive, std::move(o)),
               runtime::HttpError);
  runtime::Json key = google.service_account_key();
  key["token_uri"] = plain + "/token";
  EXPECT_THROW(
      GoogleSheetsClient(ServiceAccountKey::from_json(key, "v paměti"), GoogleScopes::sheets_and_drive, options()),
      runtime::HttpError);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GoogleSheetsTest, BrokenKeysAreRefusedWithTheirReason) {
  test_support::TempDir dir;
  const runtime::Json good = google.service_account_key();
  auto with = [&](const char* member, runtime::Json value) {
    runtime::Json k = good;
    k[member] = std::move(value);
    return k.dump();
  };
  auto without = [&](const char* member) {
    runtime::Json k = good;
    k.erase(member);
    return k.dump();
  };
  // The test server's key: a valid key, but an elliptic-curve one.
  const std::string ec_key = test_support::read_file(fake_services::test_certificate_dir() / "server-key.pem");
  struct Case {
    const char* name;
    std::optional<std::string> file_text;  // absent: no file
    const char* text_part;
  } cases[] = {
      {"no file", std::nullopt, "neexistuje"},
      {"not JSON", std::string("{\"type\": "), "nelze přečíst jako JSON"},
      {"not an object", std::string("[1, 2]"), "není objekt JSON"},
      {"OAuth client file", with("type", "authorized_user"), "očekáván \"service_account\""},
      {"no private key", without("private_key"), "neobsahuje položku private_key"},
      {"no account", with("client_email", " "), "neobsahuje položku client_email"},
      {"no token address", without("token_uri"), "neobsahuje položku token_uri"},
      {"garbage key", with("private_key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
       "nelze načíst"},
      {"not RSA", with("private_key", ec_key), "není klíč RSA"},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / (std::string(c.name) + ".json");
    if (c.file_text) test_support::write_file(file, *c.file_text);
    try {
      GoogleSheetsClient(ServiceAccountKey::from_file(file), GoogleScopes::sheets_and_drive, options());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const GoogleSheetsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text_part), std::string::npos) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find("BEGIN"), std::string::npos) << c.name << ": " << e.what();
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GoogleSheetsTest, TheKeyComesFromTheConfigurationOrThePathKey) {
  test_support::TestInstallation installation;
  const fs::path technik = installation.default_data_root() / "Technik";
  google.write_service_account_key(technik / "google_api_key.json");
  google.write_service_account_key(technik / "jiny_klic.json");
  test_support::TempDir elsewhere;
  const fs::path absolute = elsewhere / "klic.json";
  google.write_service_account_key(absolute);
  struct Case {
    runtime::Json config;
    fs::path expected;
  } cases[] = {
      {runtime::Json::object(), technik / "google_api_key.json"},
      {{{"google_credentials", "  "}}, technik / "google_api_key.json"},
      {{{"google_credentials", nullptr}}, technik / "google_api_key.json"},
      {{{"google_credentials", "Technik/jiny_klic.json"}}, technik / "jiny_klic.json"},
      {{{"google_credentials", absolute.string()}}, absolute},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::google_credentials_path(c.config), c.expected) << c.config.dump();
  }
  test_support::ScopedEnv env;
  env.set(runtime::SHEETS_API_URL_ENV, google.sheets_api_url() + "/");
  EXPECT_EQ(runtime::sheets_api_base_url(), google.sheets_api_url());
  const auto from_config =
      runtime::authorize_from_config({{"google_credentials", "Technik/jiny_klic.json"}}, GoogleScopes::feeds_and_drive,
                                     [] { return net::make_curl_http_client(); });
  EXPECT_EQ(from_config.open_by_key(SHEET_ID).worksheet("Tarvo").acell("B1"), "9.10.2025");
  env.unset(runtime::SHEETS_API_URL_ENV);
  EXPECT_EQ(runtime::sheets_api_base_url(), "https://sheets.googleapis.com");
}

}  // namespace

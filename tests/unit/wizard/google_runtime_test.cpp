// The wizard's Google rules: the key check, the runtime bridge sheet read over
// real HTTPS from the fake Google on 127.0.0.1, readiness and the wait, the
// merge into the configuration, the wizard's runtime record and the
// administrator's provisioning bundle.

#include "wizard/google_runtime.h"
#include "fake_services/fake_google.h"
#include "net/curl_http_client.h"
#include "runtime/errors.h"
#include "runtime/google_sheets.h"
#include "support/installation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <atomic>

using namespace wizard;
using fake_services::FakeGoogle;
using fake_services::FakeHttpsServer;
using fake_services::FakeWorksheet;
using runtime::path_to_utf8;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

namespace {

// Exercises the wizard's Google rules from pure functions up to a read through the fake server.
// Key checks and bundle parsing work on JSON literals and small files in temporary folders. Sheet
// rows become a RuntimeState, and the readiness check, the status texts, the wait and the merge
// into the configuration all take that map. The READY map is the complete state that the tests
// copy and then spoil one field at a time. RuntimeSheetTest runs the real HTTP client against a
// fake spreadsheet that is set up anew for each test.
const RuntimeState READY = {{"status", "ready"},
                            {"runtime_web_app_url", "https://script.example/macros/s/X/exec"},
                            {"runtime_token", "tok-123"},
                            {"authorized_mailbox_email", "technik@example.cz"}};

// The extra text is pasted in raw between two members, so it has to end with a comma unless it is
// empty. The spaces around file_type make each successful parse also prove that the value is
// trimmed.
Json bundle(const std::string& extra = "") {
  return Json::parse(R"({"file_type": " tarvo_launcher_google_bundle ", "wizard_prefill": {}, "spreadsheet": {},)" +
                     extra + R"( "technician_name": "Jana"})");
}

}  // namespace

// A missing type counts as a service account, while a different type is refused. An email of
// blanks only is treated as missing, and the spaces around " a@b " are trimmed.
TEST(GoogleKey, MetadataTable) {
  struct Case {
    const char* key;
    const char* error;
    const char* type;
  } cases[] = {
      {R"({"type": "service_account", "client_email": " a@b ", "project_id": " p "})", "", "service_account"},
      {R"({"client_email": "a@b"})", "", "service_account"},
      {R"({"type": "authorized_user", "client_email": "a@b"})", "Vybrany JSON neni service account key.", ""},
      {R"({"type": "service_account", "client_email": "  "})", "Vybranemu Google JSON chybi client_email.", ""},
  };
  for (const auto& c : cases) {
    const GoogleKeyCheck check = read_google_key_metadata_payload(Json::parse(c.key));
    EXPECT_EQ(check.error, c.error) << c.key;
    if (check.metadata) {
      EXPECT_EQ(check.metadata->type, c.type);
      EXPECT_EQ(check.metadata->client_email, "a@b");
    }
  }
  test_support::TempDir dir("key");
  write_file(dir / "pole.json", "[1]");
  write_file(dir / "rozbity.json", "{");
  // An array is valid JSON but not a key, so the reason comes from the check for an object and is
  // wrapped in the same message, with the path, as a syntax error.
  EXPECT_EQ(
      read_google_key_metadata(dir / "pole.json").error,
      "Nepodarilo se nacist Google JSON (" + path_to_utf8(dir / "pole.json") + "): Google JSON musi byt JSON objekt.");
  // Only the start is compared, so the wording that describes the syntax error may change without
  // breaking the test.
  EXPECT_THAT(read_google_key_metadata(dir / "rozbity.json").error,
              ::testing::StartsWith("Nepodarilo se nacist Google JSON (" + path_to_utf8(dir / "rozbity.json") + "): "));
  // This file is never written. A path that leads nowhere gives the text for no key chosen, not a
  // read error.
  EXPECT_EQ(google_key_status_text(dir / "zadny.json"),
            "Google service-account JSON zatim neni vybran. Setup bez nej neulozim, protoze Google flow by pak nebyl "
            "provozne pripraveny.");
  write_file(dir / "bez_projektu.json", R"({"client_email": "sa@x"})");
  // The project is optional: its absence shows as a placeholder in the text and does not make the
  // key invalid.
  EXPECT_EQ(google_key_status_text(dir / "bez_projektu.json"),
            "Vybrany Google JSON: " + path_to_utf8(dir / "bez_projektu.json") +
                "\nService account email: sa@x\nGoogle project: (neni uveden)\nDulezite: tento email musi mit sdileni "
                "na cilovy Google Sheet.");
}

TEST(RuntimeState, RowsIntoKeysAndValues) {
  // The header row leaves no entry, and neither do a row with an empty key and an empty row. Keys
  // and values are trimmed but keep their case. Of two rows with the same key the later wins, so
  // status ends as READY, and a row with only a key gives an empty value.
  const RuntimeState state = runtime_state_from_rows({{"key", "value"},
                                                      {" status ", " pending_authorization "},
                                                      {"", "bez klice"},
                                                      {"status", "READY "},
                                                      {"runtime_token"},
                                                      {}});
  EXPECT_EQ(state, (RuntimeState{{"status", "READY"}, {"runtime_token", ""}}));
}

// Ready means the right status and three filled values together. The status is compared without
// regard to case or outer spaces.
TEST(RuntimeState, ReadinessAndMissingKeys) {
  RuntimeState spaced = READY;
  spaced["status"] = " READY ";
  EXPECT_TRUE(google_runtime_is_ready(spaced));
  RuntimeState no_token = READY;
  no_token["runtime_token"] = "";
  EXPECT_FALSE(google_runtime_is_ready(no_token));
  EXPECT_THAT(google_runtime_missing_keys(no_token), ElementsAre("runtime_token"));
  // All three values are present here, so only the status can hold readiness back.
  RuntimeState pending = READY;
  pending["status"] = "pending_authorization";
  EXPECT_FALSE(google_runtime_is_ready(pending));
  // No state at all is handled like an empty one. ElementsAre also fixes the order of the keys,
  // which the text for the user repeats.
  EXPECT_THAT(google_runtime_missing_keys(std::nullopt),
              ElementsAre("runtime_web_app_url", "runtime_token", "authorized_mailbox_email"));
  EXPECT_FALSE(google_runtime_is_ready(std::nullopt));
}

// The status is trimmed and put in lower case before the lookup. An unknown one is shown in that
// form, so "Neco_Jineho" becomes "neco_jineho", and a blank one gets a label of its own.
TEST(RuntimeState, StatusLabels) {
  struct Case {
    const char* status;
    const char* label;
  } cases[] = {{" Ready ", "pripraveno"},
               {"pending_authorization", "ceka na autorizaci"},
               {"authorized_scopes_ready", "scope potvrzene, runtime jeste ne"},
               {"needs_apps_script_api_access", "chybi Apps Script API access"},
               {"needs_cloud_project_api_enable", "chybi Apps Script API v Cloud projektu"},
               {"deployment_failed", "deployment selhal"},
               {"Neco_Jineho", "neco_jineho"},
               {"  ", "neznamy stav"}};
  for (const auto& c : cases) EXPECT_EQ(google_runtime_status_label(c.status), c.label) << c.status;
}

// The mailbox, required action and detail lines appear only when the state has a value for them.
// The mailbox is known in the first state, so it is named on its own line and left out of the
// missing keys.
TEST(RuntimeState, NotReadyTextNamesWhatIsMissing) {
  RuntimeState state = {{"status", "pending_authorization"},
                        {"authorized_mailbox_email", "jiny@example.cz"},
                        {"required_action", "Povolit skript"},
                        {"status_detail", "cekam"}};
  EXPECT_EQ(google_runtime_not_ready_text(state),
            "Google runtime zatim neni pripraveny (stav: ceka na autorizaci).\nDetekovany mailbox: jiny@example.cz\n"
            "Chybi: runtime_web_app_url, runtime_token\nPotrebny krok: Povolit skript\nDetail: cekam");
  EXPECT_EQ(google_runtime_not_ready_text({}),
            "Google runtime zatim neni pripraveny (stav: neznamy stav).\nChybi: runtime_web_app_url, runtime_token, "
            "authorized_mailbox_email");
}

TEST(RuntimeWaiting, ReturnsWhenReadyOrWithTheLastStateAtTheDeadline) {
  int reads = 0;
  const auto ready_on_third = [&reads] {
    ++reads;
    if (reads < 3) return RuntimeState{{"status", "pending_authorization"}};
    return READY;
  };
  EXPECT_TRUE(google_runtime_is_ready(
      wait_for_google_runtime_state(ready_on_third, {.timeout = 10s, .interval = 10ms, .stop_requested = {}})));
  EXPECT_EQ(reads, 3);

  // A stop is heard during a long pause and ends the wait with the last state.
  reads = 0;
  const auto pending = [&reads] {
    ++reads;
    return RuntimeState{{"status", "pending_authorization"}, {"status_detail", std::to_string(reads)}};
  };
  std::atomic<bool> stop{false};
  const auto stop_start = std::chrono::steady_clock::now();
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(150ms);
    stop = true;
  });
  const RuntimeState stopped = wait_for_google_runtime_state(
      pending, {.timeout = 30s, .interval = 10s, .stop_requested = [&stop] { return stop.load(); }});
  const auto stop_took = std::chrono::steady_clock::now() - stop_start;
  stopper.join();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(field(stopped, "status_detail"), "1");
  EXPECT_LT(stop_took, 2s) << "the ten-second pause was not cut short";

  reads = 0;
  const auto never = [&reads]() -> RuntimeState {
    ++reads;
    if (reads == 1) throw runtime::WorksheetNotFoundError("id", "LauncherRuntime", {});
    throw runtime::UserError("403 zadny pristup " + std::to_string(reads));
  };
  const RuntimeState last =
      wait_for_google_runtime_state(never, {.timeout = 150ms, .interval = 20ms, .stop_requested = {}});
  EXPECT_GE(reads, 2);
  EXPECT_EQ(field(last, "status"), "");
  EXPECT_EQ(field(last, "status_detail"), "403 zadny pristup " + std::to_string(reads));

  reads = 0;
  wait_for_google_runtime_state(never, {.timeout = -5s, .interval = 20ms, .stop_requested = {}});
  EXPECT_EQ(reads, 1) << "always one read, never more after the deadline";
}

TEST(RuntimeMerge, StateWinsThenCurrentThenDefaults) {
  const Json current = Json::parse(R"({"technik_jmeno": "Jana", "web_app_url": "https://old.example/exec",
                                       "google_runtime_status": "pending_authorization", "google_runtime_status_detail": "x"})");
  RuntimeState state = READY;
  state["runtime_deployment_id"] = " dep-1 ";
  // A blank sheet name stands for the default, which the test expects to be LauncherRuntime.
  const Json merged = build_google_runtime_config_payload(current, state, " ");
  // Keys that have nothing to do with the runtime are carried over untouched.
  EXPECT_EQ(merged["technik_jmeno"], "Jana");
  EXPECT_EQ(merged["web_app_url"], "https://script.example/macros/s/X/exec");
  EXPECT_EQ(merged["google_setup_mode"], "per_technician_runtime");
  EXPECT_EQ(merged["google_runtime_bridge_sheet_name"], "LauncherRuntime");
  EXPECT_EQ(merged["google_runtime_status"], "ready");
  // READY has no status_detail, yet the old "x" is not kept as other current values are. It would
  // describe the earlier pending status beside a ready one.
  EXPECT_EQ(merged["google_runtime_status_detail"], "");
  EXPECT_EQ(merged["google_runtime_token"], "tok-123");
  EXPECT_EQ(merged["google_runtime_deployment_id"], "dep-1");
  EXPECT_EQ(merged["google_authorized_mailbox_email"], "technik@example.cz");
  // With an empty state the current address and status survive, so a read that found nothing does
  // not wipe a configuration that already worked.
  const Json kept = build_google_runtime_config_payload(current, {}, "Most");
  EXPECT_EQ(kept["web_app_url"], "https://old.example/exec");
  EXPECT_EQ(kept["google_runtime_status"], "pending_authorization");
  EXPECT_EQ(kept["google_runtime_bridge_sheet_name"], "Most");
  EXPECT_EQ(current["google_runtime_status_detail"], "x") << "the input stays as it was";
}

TEST(RuntimeContext, UpdatesNeverClearAField) {
  GoogleRuntimeContext context;
  // A new context has no setup mode, so no handshake is asked for until an update brings one.
  EXPECT_FALSE(context.handshake_required());
  context.update_from({{"google_setup_mode", " per_technician_runtime "}, {"google_runtime_token", "t1"}});
  // Blank values are skipped field by field, while the status in the same update is still taken.
  // The token stays t1, and the sheet name keeps the default it was created with.
  context.update_from(
      {{"google_runtime_token", "  "}, {"google_runtime_bridge_sheet_name", ""}, {"google_runtime_status", "ready"}});
  EXPECT_TRUE(context.handshake_required());
  EXPECT_EQ(context.google_runtime_token, "t1");
  EXPECT_EQ(context.google_runtime_status, "ready");
  EXPECT_EQ(context.google_runtime_bridge_sheet_name, "LauncherRuntime");
}

// The type is reported both when it is unknown and when it is missing. The last row has the right
// type, so it gets as far as the prefill section, which must be an object and not an array.
TEST(ProvisioningBundle, RefusedFiles) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"file_type": "other", "wizard_prefill": {}})", "Nepodporovany typ Google provisioning souboru: other"},
      {R"({"wizard_prefill": {}})", "Nepodporovany typ Google provisioning souboru: (chybi file_type)"},
      {R"({"file_type": "tarvo_launcher_google_bundle", "wizard_prefill": []})",
       "Google provisioning soubor chybi sekce 'wizard_prefill'."},
  };
  for (const auto& c : cases) {
    try {
      parse_google_provisioning_bundle_payload(Json::parse(c.text), "b.json");
      ADD_FAILURE() << c.text;
    } catch (const runtime::UserError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  test_support::TempDir dir("bundle");
  write_file(dir / "pole.json", "[]");
  try {
    // Goes through the loader that reads from disk. An array parses without error, so the refusal
    // has to come from the check for an object.
    load_google_provisioning_bundle_for_wizard(dir / "pole.json");
    ADD_FAILURE();
  } catch (const runtime::UserError& e) {
    EXPECT_STREQ(e.what(), "Google provisioning soubor musi byt JSON objekt.");
  }
}

TEST(ProvisioningBundle, PrefillAndMetadataFromTheirSources) {
  // The values differ wherever two sections could be mixed up, such as template version 7 for the
  // spreadsheet and 3 for the script. The google_account is a string on purpose: a section of the
  // wrong type must count as absent and not stop the parse.
  const Json full = Json::parse(R"({
    "file_type": "tarvo_launcher_google_bundle",
    "technician_name": " Jana Mala ",
    "wizard_prefill": {"spreadsheet_id": " s1 ", "sheets_url": "https://docs.google.com/spreadsheets/d/s1/edit",
                       "google_setup_mode": "per_technician_runtime", "google_runtime_status": "pending_authorization"},
    "spreadsheet": {"template_version": "7", "service_account_email": "sa@x", "shared_with_google_email": "jana@x"},
    "apps_script": {"web_app_url": "https://script.example/exec", "runtime_bridge_sheet_name": "Most",
                    "deployment_id": "dep-9", "template_version": "3"},
    "google_side": {"calendar_name": "Montaze", "authorized_mailbox_email": "jana@x"},
    "google_account": "not an object",
    "service_account_key": {"copied_to": "/d/Technik/google_api_key.json", "copied_now": true},
    "next_steps": {"authorization_required": true, "authorization_note": "Pod svym uctem."}
  })");
  const ProvisioningBundle b = parse_google_provisioning_bundle_payload(full, "/x/bundle.json");
  // The name comes from the top level of the bundle, trimmed, because the prefill section has
  // none.
  EXPECT_EQ(field(b.prefill, "technik_jmeno"), "Jana Mala");
  EXPECT_EQ(field(b.prefill, "spreadsheet_id"), "s1");
  // The script's address goes to the metadata only. The prefill takes no value from the
  // apps_script section for it, so the wizard's field stays empty.
  EXPECT_EQ(field(b.prefill, "web_app_url"), "");
  // The path is prefilled because copied_now is true; the next test covers the other case.
  EXPECT_EQ(field(b.prefill, "google_key_source_path"), "/d/Technik/google_api_key.json");
  EXPECT_EQ(field(b.metadata, "web_app_url"), "https://script.example/exec");
  EXPECT_EQ(field(b.metadata, "google_runtime_bridge_sheet_name"), "Most");
  EXPECT_EQ(field(b.metadata, "google_runtime_deployment_id"), "dep-9");
  EXPECT_EQ(field(b.metadata, "managed_by_google_account"), "");
  // JSON booleans are stored as text, with true as "ano", since the metadata is read through the
  // same string lookup as the other fields.
  EXPECT_EQ(field(b.metadata, "authorization_required"), "ano");
  EXPECT_EQ(field(b.metadata, "google_key_copied_now"), "ano");
  // The text is built from the two maps alone, so even the path of the bundle has to travel in
  // them. As no account email could be read, the authorization line speaks of the account that
  // deployed the script instead of naming one.
  EXPECT_EQ(google_bundle_status_text("Nacteny Google provisioning bundle", b.prefill, b.metadata),
            "Nacteny Google provisioning bundle: /x/bundle.json\n"
            "Technik: Jana Mala\n"
            "Spreadsheet: https://docs.google.com/spreadsheets/d/s1/edit\n"
            "Web App URL: https://script.example/exec\n"
            "Google runtime: dvoufázové navázání přes Google Sheet technika.\n"
            "LauncherRuntime: Most\n"
            "Stav runtime: ceka na autorizaci\n"
            "Autorizovany mailbox: jana@x\n"
            "Runtime deployment ID: dep-9\n"
            "Kalendar: Montaze\n"
            "Spreadsheet template: 7\n"
            "Apps Script template: 3\n"
            "Service account share: sa@x\n"
            "Sheet sdilen s: jana@x (reader)\n"
            "Google key JSON: /d/Technik/google_api_key.json\n"
            "Dokonceni autorizace: pod uctem, ktery script nasadil, otevrit sheet a kliknout Skripty > Povolit Tarvo "
            "Launcher.\n"
            "Poznamka: Pod svym uctem.");
}

TEST(ProvisioningBundle, KeyNotCopiedNowDoesNotFillTheField) {
  const ProvisioningBundle b = parse_google_provisioning_bundle_payload(
      bundle(R"("service_account_key": {"copied_to": "/k.json", "copied_now": false},
                "google_account": {"email": "spravce@x"}, "next_steps": {"authorization_required": true},)"),
      "b.json");
  // Uses count() because the key must be absent, not merely empty.
  EXPECT_EQ(b.prefill.count("google_key_source_path"), 0u);
  const std::string status = google_bundle_status_text("Bundle", b.prefill, b.metadata);
  // The metadata still records where the key was copied, so the user sees the path although the
  // field is not filled.
  EXPECT_THAT(status, HasSubstr("\nGoogle key JSON: /k.json"));
  // This bundle has no address yet but requires authorization, so the text says that the address
  // will follow.
  EXPECT_THAT(status, HasSubstr("\nWeb App URL: (zatim se vytvori po Google autorizaci)"));
  EXPECT_THAT(status, HasSubstr("Dokonceni autorizace: pod Google uctem spravce@x otevrit sheet a kliknout Skripty > "
                                "Povolit Tarvo Launcher."));
  // Without a setup mode in the prefill the line about the two-step connection is left out.
  EXPECT_THAT(status, ::testing::Not(HasSubstr("Google runtime:")));
}

// Members are created from top to bottom and destroyed in reverse. The order matters: google is
// built on server, and key is a path inside dir, so neither pair may be swapped.
class RuntimeSheetTest : public ::testing::Test {
 protected:
  fake_services::TrustTestCa trust;
  FakeHttpsServer server;
  FakeGoogle google{server};
  test_support::TempDir dir{"sheet"};
  fs::path key = dir / "key.json";

  // Runs before each test on a fake that is new as well, so access denied in one test does not
  // carry over to the next.
  void SetUp() override {
    google.write_service_account_key(key);
    google.add_spreadsheet("sheet-1", {FakeWorksheet{"LauncherRuntime",
                                                     {{"key", "value"},
                                                      {"status", "ready"},
                                                      {"runtime_web_app_url", "https://script.example/exec"},
                                                      {"runtime_token", "tok"},
                                                      {"authorized_mailbox_email", "t@x"}}},
                                       FakeWorksheet{"Tarvo", {}}});
  }

  // Points the real client at the fake's address and clears the list of retry pauses, so a test
  // with a failing read does not spend time on them.
  runtime::GoogleSheetsOptions options() const {
    runtime::GoogleSheetsOptions o;
    o.http = net::make_curl_http_client();
    o.api_base_url = google.sheets_api_url();
    o.retry_pauses = {};
    return o;
  }
};

TEST_F(RuntimeSheetTest, ReadsTheBridgeSheetWithTheFeedsScope) {
  // The full address is reduced to the id sheet-1, and the blank sheet name selects
  // LauncherRuntime, the only worksheet here with rows.
  const RuntimeState state =
      read_google_runtime_state("https://docs.google.com/spreadsheets/d/sheet-1/edit", key, " ", options());
  EXPECT_TRUE(google_runtime_is_ready(state));
  EXPECT_EQ(field(state, "authorized_mailbox_email"), "t@x");
  // Has to be an ASSERT, since the next line reads the first grant. One read is expected to ask
  // for exactly one token.
  ASSERT_EQ(google.grants().size(), 1u);
  EXPECT_EQ(google.grants()[0].scope,
            runtime::join(runtime::google_scope_urls(runtime::GoogleScopes::feeds_and_drive), " "));
}

TEST_F(RuntimeSheetTest, MissingWorksheetIsItsOwnFailureAndMapsToAnEmptyState) {
  // Without the mapping the caller receives the specific exception type and can tell a missing
  // worksheet from other failures.
  EXPECT_THROW(read_google_runtime_state("sheet-1", key, "Jiny", options()), runtime::WorksheetNotFoundError);
  // The mapping turns that exception into an empty state without a detail: the sheet simply is not
  // there yet.
  const RuntimeState mapped =
      read_with_error_mapping([&] { return read_google_runtime_state("sheet-1", key, "Jiny", options()); });
  EXPECT_TRUE(mapped.empty());
  // Must come after the missing-worksheet checks, which need access to the spreadsheet to get as
  // far as looking for the worksheet.
  google.deny_access("sheet-1");
  const RuntimeState denied =
      read_with_error_mapping([&] { return read_google_runtime_state("sheet-1", key, "", options()); });
  EXPECT_EQ(field(denied, "status"), "");
  // Unlike the missing worksheet, a refusal leaves a detail behind, so the user can be told why
  // the read failed.
  EXPECT_FALSE(field(denied, "status_detail").empty());
}

TEST_F(RuntimeSheetTest, MissingIdOrKeyFailsBeforeAnyRequest) {
  try {
    // An id of blanks only counts as missing. The key is valid here, so the error can only be
    // about the id.
    read_google_runtime_state("  ", key, "", options());
    ADD_FAILURE();
  } catch (const runtime::UserError& e) {
    EXPECT_STREQ(e.what(), "Chybi spreadsheet_id pro cteni LauncherRuntime.");
  }
  try {
    // The id is valid this time, which leaves the missing key as the only reason to fail.
    read_google_runtime_state("sheet-1", std::nullopt, "", options());
    ADD_FAILURE();
  } catch (const runtime::UserError& e) {
    EXPECT_STREQ(e.what(), "Chybi Google service-account JSON pro cteni LauncherRuntime.");
  }
  // Covers both calls above: the arguments are checked before anything is sent to the fake server.
  EXPECT_THAT(server.requests(), IsEmpty());
}

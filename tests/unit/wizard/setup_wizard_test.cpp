// The wizard's command line, template configuration and derivation rules, and
// its file helpers on real files.

#include "wizard/setup_wizard.h"
#include "runtime/errors.h"
#include "runtime/json_file.h"
#include "runtime/runtime_roots.h"
#include "support/installation.h"
#include "support/on_each_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

using namespace wizard;
using runtime::path_to_utf8;
using test_support::read_file;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;

namespace {

// Writes to the place the wizard itself reads its template from, relative to the installation
// root, so it needs a TestInstallation that is already alive.
void write_template(const TestInstallation& inst, const std::string& text) {
  inst.write(std::string(CONFIG_TEMPLATE_RELATIVE_PATH), text);
}

}  // namespace

// An empty exit status means the wizard should go on starting; a value means it should stop with
// that code, 0 for help and 2 for a usage error. A --data-root without a value and an unknown
// option are both usage errors.
TEST(WizardArguments, Table) {
  struct Case {
    std::vector<std::string> args;
    bool migrate;
    std::string data_root;
    std::optional<int> exit;
  } cases[] = {
      {{}, false, "", std::nullopt},
      {{"--migrate-legacy"}, true, "", std::nullopt},
      {{"--data-root", "D:/Data", "--migrate-legacy"}, true, "D:/Data", std::nullopt},
      {{"--data-root=/x y"}, false, "/x y", std::nullopt},
      {{"--data-root"}, false, "", 2},
      {{"--nevim"}, false, "", 2},
      {{"--help"}, false, "", 0},
  };
  for (const auto& c : cases) {
    const ParsedArguments parsed = parse_wizard_arguments(c.args);
    EXPECT_EQ(parsed.exit_status, c.exit) << runtime::join(c.args, " ");
    // The parsed fields are compared only when parsing may continue; after an early exit their
    // content is not part of the contract tested here.
    if (!c.exit) {
      EXPECT_EQ(parsed.arguments.migrate_legacy, c.migrate);
      EXPECT_EQ(parsed.arguments.data_root, c.data_root);
    }
  }
  EXPECT_THAT(parse_wizard_arguments({"--help"}).output, HasSubstr("Setup wizard for Tarvo Launcher"));
  EXPECT_THAT(parse_wizard_arguments({"--help"}).output, HasSubstr("Open the wizard in legacy migration mode"));
  EXPECT_THAT(parse_wizard_arguments({"--help"}).output, HasSubstr("Optional prefilled data-root path"));
  // Help goes to output and usage errors to error, and the error names the offending option so the
  // user can find it.
  EXPECT_THAT(parse_wizard_arguments({"--nevim"}).error, HasSubstr("--nevim"));
}

TEST(WizardArguments, BlankDataRootIsNone) {
  EXPECT_FALSE(initial_data_root({false, "  "}).has_value());
  TestInstallation inst(test_support::bare_installation());
  // Trimming has to come before the tilde is expanded: in " ~/Data " the tilde is not the first
  // character until the blanks are gone.
  EXPECT_EQ(initial_data_root({false, " ~/Data "}), inst.home() / "Data");
}

// A text counts as a placeholder when it holds the your_ marker, in either case and with blanks or
// backslashes before it, or a path/to piece with forward slashes. The same words with backslashes,
// as in C:\PATH\TO\X, are kept, as are ordinary paths and numbers. Objects and arrays are walked
// recursively, down to the object inside the list.
TEST(TemplateConfig, PlaceholdersAreBlankedAtAnyDepth) {
  const Json input = Json::parse(R"({
    "server_path": "YOUR_SERVER_PATH_HERE",
    "klienti_path": "c:/path/to/klienti",
    "home": "C:\\Users\\technik",
    "backslashes": "C:\\PATH\\TO\\X",
    "nested": {"list": ["x", " your_key ", {"deep": "\\\\YOUR_SERVER"}]},
    "number": 5
  })");
  const Json out = blank_placeholders(input);
  EXPECT_EQ(out["server_path"], "");
  EXPECT_EQ(out["klienti_path"], "");
  EXPECT_EQ(out["home"], "C:\\Users\\technik");
  EXPECT_EQ(out["backslashes"], "C:\\PATH\\TO\\X");
  EXPECT_EQ(out["nested"]["list"][0], "x");
  EXPECT_EQ(out["nested"]["list"][1], "");
  EXPECT_EQ(out["nested"]["list"][2]["deep"], "");
  EXPECT_EQ(out["number"], 5);
}

// The merge goes into nested objects: the template sets only send_sms, and save_to_contacts still
// comes from the defaults. A blank update_api_url falls back to its default, while a blanked
// placeholder such as YOUR_ID stays empty. Keys unknown to the defaults, here extra, survive.
TEST(TemplateConfig, MergedOverDefaultsWithBlanksFilled) {
  TestInstallation inst(test_support::bare_installation());
  write_template(inst, R"({"update_api_url": "  ", "spreadsheet_id": "YOUR_ID", "automation": {"send_sms": false},
                           "extra": 1})");
  const Json config = load_template_config();
  EXPECT_EQ(config["update_api_url"], DEFAULT_UPDATE_API_URL);
  EXPECT_EQ(config["vpn_ping_ip"], "192.168.88.254");
  EXPECT_EQ(config["spreadsheet_id"], "");
  EXPECT_EQ(config["automation"]["save_to_contacts"], true);
  EXPECT_EQ(config["automation"]["send_sms"], false);
  EXPECT_EQ(config["ui"]["accent"], "#6750A4");
  EXPECT_EQ(config["extra"], 1);
  EXPECT_THAT(std::string(DEFAULT_UPDATE_API_URL), ::testing::StartsWith("https://"));
  EXPECT_THAT(std::string(DEFAULT_UPDATE_API_URL), ::testing::EndsWith("/updates/api/check-update"));
}

// Three kinds of failure are kept apart: a missing file and a root that is not an object give a
// UserError naming the path, while broken syntax comes through as JsonParseError.
TEST(TemplateConfig, MissingOrBrokenTemplateFails) {
  TestInstallation inst(test_support::bare_installation());
  const std::string path = path_to_utf8(config_template_path());
  try {
    load_template_config();
    // FAIL() records the failure and returns from the test, so a call that wrongly succeeds cannot
    // slip on to the later cases.
    FAIL();
  } catch (const runtime::UserError& e) {
    EXPECT_EQ(std::string(e.what()), "Chybi config.example.json: " + path);
  }
  write_template(inst, "[1, 2]");
  try {
    load_template_config();
    FAIL();
  } catch (const runtime::UserError& e) {
    EXPECT_EQ(std::string(e.what()), "config.example.json musi byt JSON objekt: " + path);
  }
  write_template(inst, "{\"a\": ");
  EXPECT_THROW(load_template_config(), runtime::JsonParseError);
}

TEST(TemplateConfig, ShippedTemplateLoadsWithItsPlaceholdersBlank) {
  // Unlike the bare installation used by the neighbouring tests, this one carries the real
  // template, so a placeholder the blanking rules do not recognise would fail here.
  TestInstallation inst;  // the repository's install/ files
  const Json config = load_template_config();
  EXPECT_EQ(config["spreadsheet_id"], "");
  EXPECT_EQ(config["sheets_url"], "");
  EXPECT_EQ(config["server_path"], "");
  EXPECT_EQ(config["httpsms_api_key"], "");
  EXPECT_EQ(config["update_api_url"], DEFAULT_UPDATE_API_URL);
  // The shipped layout must not look like a legacy installation.
  EXPECT_FALSE(runtime::has_legacy_data());
}

// Absent or unusable values fall back to the defaults: all three switches on and 90 days. A number
// is used but brought into range, so -5 becomes 0 and 30.9 is cut to 30. An automation entry that
// is not an object yields the defaults throughout instead of an error.
TEST(AutomationConfig, Table) {
  struct Case {
    const char* automation;
    bool contacts, calendar, sms;
    int days;
  } cases[] = {
      {R"({"send_sms": false})", true, true, false, 90},
      {R"({"contacts_archive_days": -5})", true, true, true, 0},
      {R"({"contacts_archive_days": "abc"})", true, true, true, 90},
      {R"({"contacts_archive_days": 30.9, "save_to_calendar": false})", true, false, true, 30},
      {R"("not an object")", true, true, true, 90},
  };
  for (const auto& c : cases) {
    const auto settings = read_automation_config(Json{{"automation", Json::parse(c.automation)}});
    EXPECT_EQ(settings.save_to_contacts, c.contacts) << c.automation;
    EXPECT_EQ(settings.save_to_calendar, c.calendar) << c.automation;
    EXPECT_EQ(settings.send_sms, c.sms) << c.automation;
    EXPECT_EQ(settings.contacts_archive_days, c.days) << c.automation;
  }
}

// In the fourth row the first /spreadsheets/d/ is followed by a question mark, which cannot start
// an id, so the search moves on to the second one and stops at the dot, giving abc. Text without
// that marker is only trimmed and returned, even when it is a URL of another kind.
TEST(SpreadsheetId, FromUrlsIdsAndBlanks) {
  struct Case {
    const char* text;
    const char* id;
  } cases[] = {
      {"https://docs.google.com/spreadsheets/d/1AbC-x_9/edit#gid=0", "1AbC-x_9"},
      {"  1AbC-x_9  ", "1AbC-x_9"},
      {"   ", ""},
      {"https://x/spreadsheets/d/?/y/spreadsheets/d/abc.def", "abc"},
      {"https://elsewhere.example/sheet", "https://elsewhere.example/sheet"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_spreadsheet_id(c.text), c.id) << c.text;
  EXPECT_EQ(make_google_sheet_url(" abc123 "), "https://docs.google.com/spreadsheets/d/abc123/edit");
  // A blank id gives no address at all, rather than a link with an empty id in the middle.
  EXPECT_EQ(make_google_sheet_url(" "), "");
}

TEST(ServerAddress, NormalisingAndUncHosts) {
  struct Case {
    const char* text;
    const char* host;
    const char* unc_host;
  } cases[] = {
      {"\\\\10.0.0.5\\Linkora-Praha\\X", "10.0.0.5", "10.0.0.5"},
      {"10.0.0.5/share", "10.0.0.5", ""},
      {"10.0.0.5", "10.0.0.5", ""},
      {"  \\\\srv/podil ", "srv", "srv"},
      {"//10.1.1.1//", "10.1.1.1", ""},
      {"  ", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_server_host(c.text), c.host) << c.text;
    EXPECT_EQ(extract_unc_server_host(c.text), c.unc_host) << c.text;
  }
}

TEST(ServerAddress, UncRootAndServerPath) {
  // Only the host is taken from the input; its own share name is dropped and the fixed
  // Linkora-Praha share is put in.
  EXPECT_EQ(build_server_unc_root("\\\\10.0.0.5\\share"), "\\\\10.0.0.5\\Linkora-Praha");
  // The colon, the slash and the final dot cannot stay in a folder name, so "Technik: A/B."
  // becomes "Technik AB". A blank name leaves the share root without a trailing backslash, and a
  // blank host leaves no path at all.
  EXPECT_EQ(build_server_path("10.0.0.5", "Technik: A/B."), "\\\\10.0.0.5\\Linkora-Praha\\Technik AB");
  EXPECT_EQ(build_server_path("10.0.0.5", "  "), "\\\\10.0.0.5\\Linkora-Praha");
  EXPECT_EQ(build_server_path(" ", "Velko"), "");
  EXPECT_EQ(build_server_path("10.0.0.5", "Jiří Dvořák"), "\\\\10.0.0.5\\Linkora-Praha\\Jiří Dvořák");
  // Forbidden characters go first, leaving " abc.. . ", and then blanks and dots are stripped from
  // the end together until neither remains.
  EXPECT_EQ(sanitize_unc_component(" <a>|b?*c.. . "), "abc");
}

// A filled vpn_ping_ip wins over the UNC paths; a blank one is skipped, so the host comes from
// server_path or z_unc_root. With none of them the built-in default address is returned.
TEST(ServerAddress, InferredFromConfiguration) {
  EXPECT_EQ(infer_server_host_from_config(
                Json::parse(R"({"vpn_ping_ip": " ", "server_path": "\\\\192.168.1.9\\Linkora-Praha\\X"})")),
            "192.168.1.9");
  EXPECT_EQ(infer_server_host_from_config(Json::parse(R"({"z_unc_root": "\\\\10.2.2.2\\Linkora-Praha"})")), "10.2.2.2");
  EXPECT_EQ(infer_server_host_from_config(Json::parse(R"({"vpn_ping_ip": "10.3.3.3", "z_unc_root": "\\\\10.2.2.2"})")),
            "10.3.3.3");
  EXPECT_EQ(infer_server_host_from_config(Json::object()), "192.168.88.254");
}

TEST(SmsSignature, SuggestedFromTheName) {
  EXPECT_EQ(build_default_sms_signature(" Velko Mirdo "), "Velko Mirdo, Linkora technik");
  // A blank name must give an empty signature, not the bare suffix with a comma in front.
  EXPECT_EQ(build_default_sms_signature("  "), "");
}

TEST(LocalFolders, DerivedAndInferred) {
  TestInstallation inst(test_support::bare_installation());
  const LocalFolderPaths paths = build_local_folder_paths("~/Prace");
  EXPECT_EQ(paths.folders_root_path, inst.home() / "Prace");
  EXPECT_EQ(paths.klienti_path, inst.home() / "Prace" / "Klienti");
  EXPECT_EQ(paths.fotky_mobil_external_path, inst.home() / "Prace" / "Fotky z mobilu");
  const auto absolute = [](std::string_view relative) { return test_support::absolute_path_text(relative); };
  EXPECT_EQ(infer_local_folders_root(Json{{"klienti_path", absolute("data/Klienti")}}), fs::path(absolute("data")));
  EXPECT_EQ(infer_local_folders_root(Json{{"klienti_path", ""}, {"fotky_mobil_external_path", absolute("f/Fotky")}}),
            fs::path(absolute("f")));
  EXPECT_EQ(
      infer_local_folders_root(Json{{"folders_root_path", absolute("r/")}, {"klienti_path", absolute("data/Klienti")}}),
      fs::path(absolute("r")));
  EXPECT_FALSE(infer_local_folders_root(Json::parse(R"({"folders_root_path": " "})")).has_value());

  EXPECT_EQ(get_default_folders_root(), inst.home());
  fs::create_directories(inst.home() / "Desktop");
  EXPECT_EQ(get_default_folders_root(), inst.home() / "Desktop");
}

TEST(LayoutPaths, GivenPointerOrDefault) {
  TestInstallation inst(test_support::bare_installation());
  // The order of the checks is the order of precedence from the bottom up: the default root, then
  // the saved pointer, then a path given by the caller. Saving the pointer changes what later
  // calls return, so the default has to be checked first.
  EXPECT_EQ(resolve_layout_paths().data_root, inst.default_data_root());
  runtime::save_data_root_config(inst.home() / "Ulozeny");
  const LayoutPaths pointer = resolve_layout_paths();
  EXPECT_EQ(pointer.data_root, inst.home() / "Ulozeny");
  EXPECT_EQ(pointer.technik_root, inst.home() / "Ulozeny" / "Technik");
  EXPECT_EQ(pointer.config_output_path, inst.home() / "Ulozeny" / "Technik" / "config.json");
  EXPECT_EQ(pointer.google_key_dest_path, inst.home() / "Ulozeny" / "Technik" / "google_api_key.json");
  EXPECT_EQ(resolve_layout_paths(fs::path("~/Jiny")).data_root, inst.home() / "Jiny");
}

TEST(WizardFiles, BackupKeepsContentTimeAndNeverReplacesAnEarlierOne) {
  test_support::TempDir dir("backup");
  // A missing file and a directory both give no backup and no error, so callers can ask without
  // checking first.
  EXPECT_FALSE(backup_file_if_exists(dir / "config.json").has_value());
  fs::create_directories(dir / "slozka");
  EXPECT_FALSE(backup_file_if_exists(dir / "slozka").has_value());

  write_file(dir / "config.json", "puvodni");
  const auto first = backup_file_if_exists(dir / "config.json");
  write_file(dir / "config.json", "druhy");
  // Both backups usually fall within the same second and would get the same timestamp; the
  // optional numeric suffix in the pattern below is what keeps the second from replacing the
  // first.
  const auto second = backup_file_if_exists(dir / "config.json");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(std::regex_match(path_to_utf8(first->filename()),
                               std::regex(R"(config\.json\.setup-backup-\d{8}-\d{6}(-\d+)?)")));
  EXPECT_EQ(read_file(*first), "puvodni");
  EXPECT_EQ(read_file(*second), "druhy");
  // Only the second backup can be compared with the live file, because config.json was rewritten
  // after the first. The check also shows that the backup is a copy and leaves the original in
  // place.
  EXPECT_EQ(fs::last_write_time(*second), fs::last_write_time(dir / "config.json"));
}

// Covers several promises of the writer at once: the missing folder nova is created, keys keep
// insertion order rather than being sorted, and Czech letters stay as UTF-8. Line ends are CRLF,
// the last one included, while the newline inside a value stays the escape \n and is not turned
// into CRLF.
TEST(WizardFiles, JsonWithWindowsLineEndsAndOrderKept) {
  test_support::TempDir dir("json");
  Json value = Json::object();
  value["technik_jmeno"] = "Jiří";
  value["a"] = Json::array({1, "x\ny"});
  write_json_file(dir / "nova" / "config.json", value);
  EXPECT_EQ(read_file(dir / "nova" / "config.json"),
            "{\r\n  \"technik_jmeno\": \"Jiří\",\r\n  \"a\": [\r\n    1,\r\n    \"x\\ny\"\r\n  ]\r\n}\r\n");
  EXPECT_EQ(read_json_object(dir / "nova" / "config.json", "Config"), value);
  write_file(dir / "pole.json", "[]");
  try {
    // The second argument is the label that opens the error message, so the caller decides how the
    // file is named to the user.
    read_json_object(dir / "pole.json", "Google JSON");
    FAIL();
  } catch (const runtime::UserError& e) {
    EXPECT_STREQ(e.what(), "Google JSON musi byt JSON objekt.");
  }
}

TEST(WizardFiles, AppVersionTrimmedOrEmpty) {
  TestInstallation inst(test_support::bare_installation());
  EXPECT_EQ(read_app_version(), "");
  // The file starts with a UTF-8 byte order mark, which has to be removed before trimming, since
  // it is not white space and would shield the blank behind it. That blank also ends the hex
  // escape; a digit directly after \xBF would be read as part of it.
  inst.write("version.txt", "\xEF\xBB\xBF 1.4.2 \r\n");
  EXPECT_EQ(read_app_version(), "1.4.2");
}

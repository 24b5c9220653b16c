// The wizard's form turned into the main configuration (checks, derived keys,
// errors and warnings) and the writing steps on a real installation and data
// root.

#include "wizard/wizard_save.h"
#include "runtime/json_file.h"
#include "runtime/path_registry.h"
#include "runtime/runtime_roots.h"
#include "runtime/secrets.h"
#include "support/installation.h"
#include "support/on_each_system.h"
#include "wizard_test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace wizard;
using runtime::path_to_utf8;
using test_support::read_file;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using wizard_test::SERVICE_ACCOUNT_KEY;

namespace {

// Holds an installation with a template, a proposed data root and a key file outside that root. A
// test takes the complete form, changes the fields it cares about, has normalize turn it into
// data, errors and warnings, and passes the result to write_setup when the writing is tested too.
// Normalizing comes first because write_setup takes the finished data and key path, not the form.
// Neither form nor normalize changes the struct, so one instance can serve many cases.
struct Wizard {
  TestInstallation inst{test_support::bare_installation()};
  fs::path data = inst.system_drive() / "Data";
  fs::path key = inst.home() / "Stazene" / "klic.json";
  Json template_config;

  explicit Wizard(const std::string& template_text = "{}") {
    // The template has to be on disk before load_template_config reads it on the next line.
    inst.write(std::string(CONFIG_TEMPLATE_RELATIVE_PATH), template_text);
    template_config = load_template_config();
    write_file(key, SERVICE_ACCOUNT_KEY);
  }

  // A complete form, as a technician would leave it.
  FormValues form() const {
    // sheets_url is left empty on purpose, as it can be derived from the ID, and server_ip is a
    // bare host from which the share paths are built. automation keeps its defaults, which have
    // SMS on.
    FormValues f;
    f.texts = {{"technik_jmeno", "Velko Mirdo"},
               {"technik_podpis", "Velko Mirdo, Linkora technik"},
               {"update_api_url", "https://update.example/updates/api/check-update"},
               {"spreadsheet_id", "abc123"},
               {"sheets_url", ""},
               {"web_app_url", "https://script.example/exec"},
               {"google_key_source_path", path_to_utf8(key)},
               {"folders_root_path", path_to_utf8(inst.home() / "Prace")},
               {"server_ip", "10.0.0.5"},
               {"vpn_max_attempts", "3"},
               {"httpsms_api_key", "sms-tajny-klic"},
               {"sms_from_number", "+420123456789"},
               {"sms_test_to_number", "+420987654321"}};
    f.data_root = data;
    return f;
  }

  // The context is empty unless a test gives one; it is taken by value so that it can be moved on.
  NormalizedForm normalize(const FormValues& f, GoogleRuntimeContext context = {}) const {
    return normalize_form(template_config, f, std::move(context));
  }
};

}  // namespace

TEST(NormalizeForm, CompleteFormGivesTheDerivedKeys) {
  Wizard w(R"({"extra_from_template": "x", "automation": {"send_sms": true, "navic": 1}})");
  FormValues f = w.form();
  // In order: contacts, calendar, SMS and archive days. The negative -4 must come out as 0.
  f.automation = {true, false, true, -4};
  const NormalizedForm n = w.normalize(f);

  EXPECT_THAT(n.errors, IsEmpty());
  EXPECT_THAT(n.warnings, IsEmpty());
  const Json& d = n.data;
  EXPECT_EQ(d["vpn_ping_ip"], "10.0.0.5");
  EXPECT_EQ(d["z_unc_root"], "\\\\10.0.0.5\\Linkora-Praha");
  EXPECT_EQ(d["server_path"], "\\\\10.0.0.5\\Linkora-Praha\\Velko Mirdo");
  EXPECT_EQ(d["klienti_path"], path_to_utf8(w.inst.home() / "Prace" / "Klienti"));
  EXPECT_EQ(d["fotky_mobil_external_path"], path_to_utf8(w.inst.home() / "Prace" / "Fotky z mobilu"));
  EXPECT_EQ(d["sheets_url"], "https://docs.google.com/spreadsheets/d/abc123/edit");
  EXPECT_EQ(d["vpn_max_attempts"], 3);
  // The block is rebuilt from the four known keys, so "navic" from the template is gone, whereas
  // an unknown key at the top level is carried over below.
  EXPECT_EQ(d["automation"], Json::parse(R"({"save_to_contacts": true, "save_to_calendar": false, "send_sms": true,
                                             "contacts_archive_days": 0})"));
  EXPECT_EQ(d["extra_from_template"], "x");
  EXPECT_EQ(d["google_runtime_bridge_sheet_name"], "LauncherRuntime");
  // The host and the source path of the key are only inputs of the form. The config gets what is
  // derived from them, and the key path travels separately in key_path.
  EXPECT_FALSE(d.contains("server_ip"));
  EXPECT_FALSE(d.contains("google_key_source_path"));
  EXPECT_EQ(n.key_path, w.key);
}

// Fills the form as an untouched window would, with SMS off. The order of the errors is the order
// in which the user reads them, so it is part of the check.
TEST(NormalizeForm, UntouchedDefaultsReportTheMissingFieldsInOrder) {
  Wizard w;
  FormValues f;
  f.texts = {{"update_api_url", std::string(DEFAULT_UPDATE_API_URL)},
             {"folders_root_path", path_to_utf8(get_default_folders_root())},
             {"server_ip", infer_server_host_from_config(w.template_config)},
             {"vpn_max_attempts", "5"}};
  f.automation = read_automation_config(w.template_config);
  f.automation.send_sms = false;
  f.data_root = w.data;
  const NormalizedForm n = w.normalize(f);
  EXPECT_THAT(n.errors, ElementsAre("Chybi povinne pole: Jmeno technika.", "Chybi povinne pole: Podpis do SMS.",
                                    "Chybi povinne pole: Spreadsheet ID.", "Chybi povinne pole: Sheets URL.",
                                    "Chybi povinne pole: Web App URL.",
                                    "Chybi Google service-account JSON. Vyberte ho, nebo ho nejdriv umistete do "
                                    "Technik/google_api_key.json v novem data rootu."));
  EXPECT_EQ(n.data["server_path"], "\\\\192.168.88.254\\Linkora-Praha");
  // The path falls back to the place in the data root even though no file is there; the missing
  // file is reported as an error and not as an empty path.
  EXPECT_EQ(n.key_path, w.data / "Technik" / "google_api_key.json");
}

// Numbers below 1 are raised to 1, an empty text means 5, and spaces or a plus sign are accepted.
// Anything that is not a whole number is an error: "2.5" is refused and not cut to 2.
TEST(NormalizeForm, VpnAttempts) {
  struct Case {
    const char* text;
    std::optional<long long> saved;
  } cases[] = {{"0", 1}, {"-3", 1}, {"", 5}, {" 7 ", 7}, {"+2", 2}, {"abc", std::nullopt}, {"2.5", std::nullopt}};
  Wizard w;
  for (const auto& c : cases) {
    FormValues f = w.form();
    f.texts["vpn_max_attempts"] = c.text;
    const NormalizedForm n = w.normalize(f);
    if (c.saved) {
      EXPECT_EQ(n.data["vpn_max_attempts"], *c.saved) << c.text;
      EXPECT_THAT(n.errors, IsEmpty()) << c.text;
    } else {
      EXPECT_THAT(n.errors, ElementsAre("VPN max pokusu musi byt cele kladne cislo.")) << c.text;
      EXPECT_EQ(n.data["vpn_max_attempts"], 5) << "left as the template had it";
    }
  }
}

// An ID found in a Google URL wins over the ID field: "zzz" with a URL for abc123 saves abc123. A
// whole URL pasted as the ID is reduced to its ID, and Google URLs are rebuilt to end in "/edit",
// dropping "#gid=5". A URL on another host is kept as it is and yields no ID.
TEST(NormalizeForm, SpreadsheetIdAndUrl) {
  struct Case {
    const char* id;
    const char* url;
    const char* saved_id;
    const char* saved_url;
  } cases[] = {
      {"zzz", "https://docs.google.com/spreadsheets/d/abc123/edit#gid=5", "abc123",
       "https://docs.google.com/spreadsheets/d/abc123/edit"},
      {"zzz", "", "zzz", "https://docs.google.com/spreadsheets/d/zzz/edit"},
      {"https://docs.google.com/spreadsheets/d/q-1_x/view", "", "q-1_x",
       "https://docs.google.com/spreadsheets/d/q-1_x/edit"},
      {"", "https://docs.google.com/spreadsheets/d/u9/htmlview", "u9",
       "https://docs.google.com/spreadsheets/d/u9/edit"},
      {"abc", "https://sheets.example/spreadsheets/d/other/edit", "abc",
       "https://sheets.example/spreadsheets/d/other/edit"},
  };
  Wizard w;
  for (const auto& c : cases) {
    FormValues f = w.form();
    f.texts["spreadsheet_id"] = c.id;
    f.texts["sheets_url"] = c.url;
    const Json d = w.normalize(f).data;
    EXPECT_EQ(d["spreadsheet_id"], c.saved_id) << c.id << " | " << c.url;
    EXPECT_EQ(d["sheets_url"], c.saved_url) << c.id << " | " << c.url;
  }
}

TEST(NormalizeForm, FoldersThatMayNotBeUsed) {
  Wizard w;
  const fs::path program_files = w.inst.system_drive() / "Program Files";
  // The rule takes the folder from this environment variable, so the test can place it inside its
  // own installation.
  w.inst.env().set("ProgramFiles", path_to_utf8(program_files));
  // The installation folder itself is refused as well as anything below it. Each case breaks one
  // rule only, so exactly one error is expected, and the last case shows that the home folder
  // passes.
  struct Case {
    fs::path data_root;
    fs::path folders_root;
    std::vector<std::string> errors;
  } cases[] = {
      {w.inst.root() / "Data", w.inst.home(), {"Data root nesmi byt uvnitr instalacni slozky launcheru."}},
      {w.inst.root(), w.inst.home(), {"Data root nesmi byt uvnitr instalacni slozky launcheru."}},
      {program_files / "Tarvo", w.inst.home(), {"Data root nesmi smerovat do Program Files."}},
      {w.data, w.inst.root() / "Prace", {"Koren pracovnich slozek nesmi byt uvnitr instalacni slozky launcheru."}},
      {w.data, program_files / "Prace", {"Koren pracovnich slozek nesmi smerovat do Program Files."}},
      {w.data, w.inst.home(), {}},
  };
  for (const auto& c : cases) {
    FormValues f = w.form();
    f.data_root = c.data_root;
    f.texts["folders_root_path"] = path_to_utf8(c.folders_root);
    EXPECT_EQ(w.normalize(f).errors, c.errors) << c.data_root << " | " << c.folders_root;
  }
}

TEST(NormalizeForm, SmsWarningsOnlyWhenSmsIsOn) {
  Wizard w;
  FormValues f = w.form();
  // A single space counts as missing, the same as an empty text.
  f.texts["httpsms_api_key"] = " ";
  f.texts["sms_from_number"] = "";
  f.texts["sms_test_to_number"] = "";
  EXPECT_THAT(w.normalize(f).warnings,
              ElementsAre(HasSubstr("HTTPSMS API key"), HasSubstr("SMS odesilaci cislo"), HasSubstr("SMS testovaci")));
  f.automation.send_sms = false;
  EXPECT_THAT(w.normalize(f).warnings, IsEmpty());
}

TEST(NormalizeForm, GoogleKeyChecks) {
  // A wrong type or a missing client_email is an error, but a key without any type is accepted and
  // a missing project_id only gives a warning. "@" in an expected error stands for the path of the
  // key, which is not known until the installation exists.
  struct Case {
    const char* key;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  } cases[] = {
      {R"({"type": "authorized_user", "client_email": "a@b"})", {"Vybrany JSON neni service account key."}, {}},
      {R"({"type": "service_account"})", {"Vybranemu Google JSON chybi client_email."}, {}},
      {R"({"client_email": "a@b"})",
       {},
       {"Google JSON nema project_id. To nemusi vadit, ale zkontrolujte, ze jste vybrali spravny projekt."}},
      {"[]", {"Nepodarilo se nacist Google JSON (@): Google JSON musi byt JSON objekt."}, {}},
  };
  for (const auto& c : cases) {
    // Each case makes its own installation, so the key path differs from case to case and is put
    // in for "@" below.
    Wizard w;
    write_file(w.key, c.key);
    const NormalizedForm n = w.normalize(w.form());
    std::vector<std::string> expected = c.errors;
    for (auto& e : expected) e = runtime::replace_all(e, "@", path_to_utf8(w.key));
    EXPECT_EQ(n.errors, expected) << c.key;
    EXPECT_EQ(n.warnings, c.warnings) << c.key;
  }
}

TEST(NormalizeForm, PerTechnicianRuntimeTakesTheContext) {
  Wizard w(R"({"google_setup_mode": "per_technician_runtime"})");
  FormValues f = w.form();
  // In this setup mode the empty field must not be reported, while the other mode lists it as
  // missing.
  f.texts["web_app_url"] = "";
  GoogleRuntimeContext context;
  // A blank sheet name falls back to the default "LauncherRuntime", while the token is only
  // trimmed, from " tok " to "tok".
  context.google_runtime_bridge_sheet_name = "  ";
  context.google_runtime_token = " tok ";
  context.google_authorized_mailbox_email = "technik@example.cz";
  const NormalizedForm n = w.normalize(f, context);
  EXPECT_THAT(n.errors, IsEmpty()) << "no Web App URL needed";
  EXPECT_EQ(n.data["google_setup_mode"], "per_technician_runtime");
  EXPECT_EQ(n.data["google_runtime_bridge_sheet_name"], "LauncherRuntime");
  EXPECT_EQ(n.data["google_runtime_token"], "tok");
  EXPECT_EQ(n.data["google_authorized_mailbox_email"], "technik@example.cz");
  // A context value that was never set is left out of the config and not written as an empty
  // string.
  EXPECT_FALSE(n.data.contains("google_runtime_status"));
}

TEST(WriteSetup, FreshInstallationGetsItsConfigurationKeyAndDataRoot) {
  Wizard w;
  fs::last_write_time(w.key, fs::last_write_time(w.key) - std::chrono::hours(48));
  fs::permissions(w.key, fs::perms(0644), fs::perm_options::replace);
  const NormalizedForm n = w.normalize(w.form());
  ASSERT_THAT(n.errors, IsEmpty());

  const SaveOutcome out = write_setup({n.data, n.key_path, w.data, false});

  const fs::path config = w.data / "Technik" / "config.json";
  const fs::path key = w.data / "Technik" / "google_api_key.json";
  EXPECT_EQ(runtime::load_data_root_config(), w.data);
  EXPECT_EQ(runtime::get_main_config_path(), config);
  const std::string text = read_file(config);
  EXPECT_THAT(text, HasSubstr("\r\n"));
  EXPECT_THAT(text, Not(HasSubstr("sms-tajny-klic")));
  const Json saved = runtime::read_json_file(config);
  EXPECT_TRUE(runtime::is_protected_secret(saved["httpsms_api_key"].get<std::string>()));
  EXPECT_EQ(runtime::config_secret(saved, "httpsms_api_key"), "sms-tajny-klic");
  EXPECT_EQ(saved["technik_jmeno"], "Velko Mirdo");
  EXPECT_EQ(read_file(key), SERVICE_ACCOUNT_KEY);
  if (!test_support::on_windows) {  // Windows files have no mode bits
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms(0600));
  }
  EXPECT_EQ(fs::last_write_time(key), fs::last_write_time(w.key));
  EXPECT_TRUE(fs::is_directory(w.inst.home() / "Prace" / "Klienti"));
  EXPECT_TRUE(fs::is_directory(w.inst.home() / "Prace" / "Fotky z mobilu"));
  EXPECT_TRUE(fs::is_directory(w.data / "Logs"));
  EXPECT_FALSE(out.config_backup.has_value());
  EXPECT_FALSE(out.key_backup.has_value());
  EXPECT_EQ(runtime::summarize_migration(out.migration),
            "Migrace hotova: copied=0, overwritten=0, unchanged=0, conflicts=0");
}

TEST(WriteSetup, EverySaveBacksUpWhatItReplaces) {
  Wizard w;
  const NormalizedForm n = w.normalize(w.form());
  write_setup({n.data, n.key_path, w.data, false});
  write_file(w.key, R"({"type": "service_account", "client_email": "novy@tarvo.iam"})");
  const SaveOutcome second = write_setup({n.data, n.key_path, w.data, false});
  const SaveOutcome third = write_setup({n.data, n.key_path, w.data, false});

  ASSERT_TRUE(second.config_backup && third.config_backup && second.key_backup && third.key_backup);
  EXPECT_NE(*second.config_backup, *third.config_backup);
  EXPECT_EQ(read_file(*second.key_backup), SERVICE_ACCOUNT_KEY);
  EXPECT_THAT(read_file(*third.key_backup), HasSubstr("novy@tarvo.iam"));
  if (!test_support::on_windows) {  // Windows files have no mode bits
    EXPECT_EQ(fs::status(*second.key_backup).permissions() & fs::perms::all, fs::perms(0600));
  }
  EXPECT_THAT(path_to_utf8(second.config_backup->filename()), HasSubstr("config.json.setup-backup-"));
}

TEST(WriteSetup, KeyAlreadyInPlaceIsNeitherBackedUpNorCopied) {
  Wizard w;
  const fs::path in_place = w.data / "Technik" / "google_api_key.json";
  write_file(in_place, SERVICE_ACCOUNT_KEY);
  FormValues f = w.form();
  f.texts["google_key_source_path"] = "";
  const NormalizedForm n = w.normalize(f);
  ASSERT_THAT(n.errors, IsEmpty());
  EXPECT_EQ(n.key_path, in_place);
  const SaveOutcome out = write_setup({n.data, n.key_path, w.data, false});
  EXPECT_FALSE(out.key_backup.has_value());
  EXPECT_EQ(read_file(in_place), SERVICE_ACCOUNT_KEY);
  if (!test_support::on_windows) {  // Windows files have no mode bits
    EXPECT_EQ(fs::status(in_place).permissions() & fs::perms::all, fs::perms(0600));
  }
}

TEST(WriteSetup, LegacyDataIsCopiedAndWinsOnlyInMigrationMode) {
  for (const bool migration_mode : {false, true}) {
    Wizard w;
    w.inst.write("Technik/poznamky.txt", "legacy poznamky");
    w.inst.write("log.txt", "stary log\n");
    // The same file now exists in both places with different content, which forces a decision:
    // migration mode takes the legacy text and backs up the new one, normal mode keeps the new one
    // and reports a conflict.
    write_file(w.data / "Technik" / "poznamky.txt", "nove poznamky");
    const NormalizedForm n = w.normalize(w.form());
    const SaveOutcome out = write_setup({n.data, n.key_path, w.data, migration_mode});
    // Expected in both modes, since no file in the data root competes with the old log.
    EXPECT_EQ(read_file(w.data / "Logs" / "legacy-log.txt"), "stary log\n");
    if (migration_mode) {
      EXPECT_EQ(read_file(w.data / "Technik" / "poznamky.txt"), "legacy poznamky");
      ASSERT_EQ(out.migration.overwritten.size(), 1u);
      EXPECT_EQ(read_file(out.migration.overwritten[0].backup), "nove poznamky");
    } else {
      EXPECT_EQ(read_file(w.data / "Technik" / "poznamky.txt"), "nove poznamky");
      ASSERT_EQ(out.migration.conflicts.size(), 1u);
      EXPECT_EQ(out.migration.conflicts[0].target, path_to_utf8(w.data / "Technik" / "poznamky.txt"));
    }
    // After the save the legacy folders are no longer used.
    EXPECT_EQ(runtime::get_technik_root(), w.data / "Technik");
  }
}

TEST(WriteSetup, AFailingStepStopsThereAndKeepsWhatWasDone) {
  Wizard w;
  // A regular file sits where the root of the working folders should be, so creating the folders
  // below it fails.
  write_file(w.inst.home() / "Prace", "soubor v ceste");
  const NormalizedForm n = w.normalize(w.form());
  EXPECT_ANY_THROW(write_setup({n.data, n.key_path, w.data, false}));
  // Shows the order of the steps: the data root is activated before the folders are made, and the
  // config is written after them. A failure in between keeps the first and never reaches the last,
  // with no rollback.
  EXPECT_EQ(runtime::load_data_root_config(), w.data);
  EXPECT_FALSE(fs::exists(w.data / "Technik" / "config.json"));
  EXPECT_EQ(read_file(w.inst.home() / "Prace"), "soubor v ceste");
}

#include "runtime/config_utils.h"
#include "runtime/errors.h"
#include "runtime/path_registry.h"
#include "runtime/secrets.h"
#include "support/installation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace runtime;
using test_support::read_file;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) {
    keys.push_back(it.key());
  }
  return keys;
}

// Computed at each call, so it follows the installation that is alive at that moment.
fs::path main_config() {
  return get_technik_root() / "config.json";
}

// What a call printed on the standard output stream.
template <typename F>
std::string stdout_of(F&& call) {
  ::testing::internal::CaptureStdout();
  // The call must not throw: the capture would stay open, and gtest allows one capture of stdout
  // at a time.
  call();
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(DefaultMainConfig, MembersValuesAndOrder) {
  const Json expected = Json::parse(R"({
    "vpn_ping_ip": "192.168.88.254", "vpn_max_attempts": 5, "folders_root_path": "",
    "automation": {"save_to_contacts": true, "save_to_calendar": true, "send_sms": true, "contacts_archive_days": 90},
    "snap_offset": {"left_fix": 10, "right_fix": 16, "gap_fix": 9, "top_fix": 0, "bottom_fix": -6},
    "ignore_folders_contains": ["NEDOKONCENA", "NEDOKONČENÁ", "ODLOZENO", "ODLOŽENO", "ZRUŠENO", "TEST", "STORNO"],
    "ui": {"theme_mode": "dark", "accent": "#6750A4", "density": "comfortable", "font_family": "Segoe UI",
           "mono_font": "Consolas"}})");
  // ordered_json compares member order too.
  EXPECT_EQ(default_main_config().dump(), expected.dump());
  EXPECT_TRUE(default_main_config()["vpn_max_attempts"].is_number_integer());
}

TEST(LoadMainConfig, MergesTheFileOverTheDefaults) {
  struct Case {
    const char* file;
    const char* patch;  // members that differ from the defaults, merged the way the file should be
  } cases[] = {
      // Only automation.send_sms changes; its three siblings keep their defaults.
      {R"({"automation": {"send_sms": false}})", R"({"automation": {"send_sms": false}})"},
      {R"({"ignore_folders_contains": []})", R"({"ignore_folders_contains": []})"},
      {R"({"ui": null})", R"({"ui": null})"},
      {R"({"snap_offset": 3})", R"({"snap_offset": 3})"},
      {R"({"snap_offset": {"gap_fix": -1, "extra": 1}})", R"({"snap_offset": {"gap_fix": -1, "extra": 1}})"},
      {"{}", "{}"},
  };
  for (const auto& c : cases) {
    TestInstallation inst;
    write_file(main_config(), c.file);
    Json expected = default_main_config();
    const Json patch = Json::parse(c.patch);
    for (auto& [key, value] : patch.items()) {
      if (value.is_object() && expected[key].is_object()) {
        for (auto& [k, v] : value.items()) expected[key][k] = v;
      } else {
        expected[key] = value;
      }
    }
    EXPECT_EQ(load_main_config(default_main_config(), true).dump(), expected.dump()) << c.file;
    EXPECT_EQ(load_main_config_or_empty(default_main_config()).dump(), expected.dump()) << c.file;
  }
  EXPECT_EQ(default_main_config()["automation"]["send_sms"], true);  // the defaults were not touched
}

TEST(LoadMainConfig, KeysTheDefaultsLackFollowInFileOrder) {
  TestInstallation inst;
  write_file(main_config(), R"({"web_app_url": "https://x", "vpn_max_attempts": 2, "spreadsheet_id": "abc"})");
  const Json config = load_main_config(default_main_config(), true);
  EXPECT_THAT(keys_of(config),
              ::testing::ElementsAre("vpn_ping_ip", "vpn_max_attempts", "folders_root_path", "automation",
                                     "snap_offset", "ignore_folders_contains", "ui", "web_app_url", "spreadsheet_id"));
  EXPECT_EQ(config["vpn_max_attempts"], 2);
  // Without defaults the file comes back as it is.
  EXPECT_EQ(load_main_config_or_empty().dump(),
            R"({"web_app_url":"https://x","vpn_max_attempts":2,"spreadsheet_id":"abc"})");
}

// The last path component decides for the four names, whatever folder or letter case is given and
// with either slash: x\CONFIG.JSON still means config.json in the Technik folder. Other relative
// names go by their folder, Logs/ to the logs root and neco/ below the runtime root. An absolute
// path wins over the name rule, as the config.json in the home folder shows.
TEST(ResolveConfigPath, FourNamesFollowTheRegistryAnyOtherTheRelativeRule) {
  TestInstallation inst;
  inst.patch_registry(R"({"launcher_config": "_ours/Jinde/spoustec.json", "regex_config": "Technik/vzory.json"})");
  const fs::path technik = get_technik_root();
  struct Case {
    std::string given;
    fs::path expected;
  } cases[] = {
      {"config.json", technik / "config.json"},
      {"Technik/config.json", technik / "config.json"},
      {"x/config.json", technik / "config.json"},
      {"x\\CONFIG.JSON", technik / "config.json"},
      {"launcher_config.json", inst.root() / "_ours/Jinde/spoustec.json"},
      {"_ours/Config/launcher_config.json", inst.root() / "_ours/Jinde/spoustec.json"},
      {"cesty.json", inst.registry_path()},
      {"Regex.json", technik / "vzory.json"},
      {"Logs/jine.json", get_logs_root() / "jine.json"},
      {"neco/jine.json", inst.root() / "neco/jine.json"},
      {(inst.home() / "config.json").string(), inst.home() / "config.json"},  // absolute: as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_config_path(c.given), c.expected) << c.given;
  }
}

TEST(LoadJsonConfig, BareLauncherConfigNameLoadsTheFileTheRegistryNames) {
  TestInstallation inst;
  inst.patch_registry(R"({"launcher_config": "_ours/Jinde/spoustec.json"})");
  inst.write("_ours/Jinde/spoustec.json", R"({"app": {"title": "Jinde"}})");
  const Json config = load_json_config("launcher_config.json", default_main_config());
  EXPECT_EQ(config["app"]["title"], "Jinde");
  EXPECT_EQ(config["ui"]["accent"], "#6750A4");
}

TEST(LoadJsonConfig, BrokenFilesTakeTheirBranchWithTheirText) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // absent: no file
    const char* required_error;          // start of the message of the required load
    const char* warning;                 // optional load; "" for silence
    const char* terse;                   // the _or_empty load
  } cases[] = {
      {"missing", std::nullopt, "Chybí JSON konfigurace: ", "", "[ERR] config.json not found: "},
      {"empty", "", "Nejde načíst JSON konfiguraci ", "⚠️ Nejde načíst JSON konfiguraci ",
       "[ERR] Failed to load config.json: "},
      {"not JSON", "{vpn: 1}", "Nejde načíst JSON konfiguraci ", "⚠️ Nejde načíst JSON konfiguraci ",
       "[ERR] Failed to load config.json: "},
      {"BOM", "\xEF\xBB\xBF{}", "Nejde načíst JSON konfiguraci ", "⚠️ Nejde načíst JSON konfiguraci ",
       "[ERR] Failed to load config.json: "},
      {"invalid UTF-8", "{\"a\": \"\xC3\x28\"}", "Nejde načíst JSON konfiguraci ",
       "⚠️ Nejde načíst JSON konfiguraci ", "[ERR] Failed to load config.json: "},
      {"array", "[1, 2]", "JSON konfigurace musí být objekt: ", "⚠️ JSON konfigurace musí být objekt: ",
       "[ERR] config.json has invalid format (expected JSON object)."},
      {"text", "\"ahoj\"", "JSON konfigurace musí být objekt: ", "⚠️ JSON konfigurace musí být objekt: ",
       "[ERR] config.json has invalid format (expected JSON object)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestInstallation inst;
    const fs::path path = main_config();
    if (c.content) {
      write_file(path, *c.content);
    }
    const std::string shown = path.string();

    try {
      load_main_config(default_main_config(), true);
      ADD_FAILURE() << "a required load of a bad file must fail";
    } catch (const FileNotFoundError& e) {
      EXPECT_FALSE(c.content.has_value());
      EXPECT_EQ(std::string(e.what()), c.required_error + shown);
    } catch (const UserError& e) {
      EXPECT_TRUE(c.content.has_value());
      EXPECT_THAT(std::string(e.what()), ::testing::StartsWith(std::string(c.required_error) + shown));
    }

    Json result;
    const std::string warning = stdout_of([&] { result = load_main_config(default_main_config(), false); });
    EXPECT_EQ(result.dump(), default_main_config().dump());
    if (std::string(c.warning).empty()) {
      EXPECT_EQ(warning, "");
    } else {
      EXPECT_THAT(warning, ::testing::StartsWith(std::string(c.warning) + shown));
      EXPECT_THAT(warning, ::testing::EndsWith(". Používám fallback.\n"));
      EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1);
    }

    const std::string terse = stdout_of([&] { result = load_main_config_or_empty(default_main_config()); });
    EXPECT_EQ(result.dump(), default_main_config().dump());
    EXPECT_THAT(terse, ::testing::StartsWith(c.terse));
    EXPECT_EQ(std::count(terse.begin(), terse.end(), '\n'), 1);
    if (!c.content) {
      EXPECT_EQ(terse, std::string(c.terse) + shown + "\n");
    }

    // Reading never creates or changes the file.
    if (c.content) {
      EXPECT_EQ(read_file(path), *c.content);
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
  }
}

TEST(LoadJsonConfig, ParserReasonNeverQuotesTheFileContent) {
  TestInstallation inst;
  // A hand-edited secret on a broken line: the parser stops inside it.
  write_file(main_config(), "{\n  \"httpsms_api_key\": \"TAJNY-KLIC-987\n}\n");
  try {
    read_json_file(main_config());
    ADD_FAILURE();
  } catch (const JsonParseError& e) {
    // No reader of such a file gets the quote, only where and what.
    EXPECT_THAT(std::string(e.what()), Not(HasSubstr("TAJNY")));
    EXPECT_THAT(std::string(e.what()), HasSubstr("parse error at line 3"));
  }
  const std::string warning = stdout_of([] { load_main_config(default_main_config(), false); });
  EXPECT_THAT(warning, HasSubstr("parse error at line 3"));
  EXPECT_THAT(warning, Not(HasSubstr("TAJNY")));
  const std::string terse = stdout_of([] { load_main_config_or_empty(); });
  EXPECT_THAT(terse, HasSubstr("[ERR] Failed to load config.json"));
  EXPECT_THAT(terse, Not(HasSubstr("TAJNY")));
  try {
    load_main_config(default_main_config(), true);
    ADD_FAILURE();
  } catch (const UserError& e) {
    EXPECT_THAT(std::string(e.what()), Not(HasSubstr("TAJNY")));
  }
}

TEST(LoadJsonConfig, DefaultsAreCopiedNotShared) {
  TestInstallation inst;
  const Json defaults = Json::parse(R"({"a": {"b": 1}})");
  // The file does not exist, so each load falls back to the defaults. Were they handed out by
  // reference, setting b to 2 in the first result would show up in the second load and in
  // defaults.
  Json first = load_json_config("Technik/neni.json", defaults);
  first["a"]["b"] = 2;
  EXPECT_EQ(load_json_config("Technik/neni.json", defaults)["a"]["b"], 1);
  EXPECT_EQ(defaults["a"]["b"], 1);
  EXPECT_EQ(load_json_config("Technik/neni.json"), Json::object());  // no defaults: an empty object
}

TEST(NormalizeAutomation, Table) {
  struct Case {
    const char* config;
    AutomationSettings expected;
  } cases[] = {
      {R"({})", {true, true, true, 90}},
      {R"({"automation": null})", {true, true, true, 90}},
      {R"({"automation": [false]})", {true, true, true, 90}},
      {R"({"automation": {"send_sms": false}})", {true, true, false, 90}},
      {R"({"automation": {"save_to_contacts": 0, "save_to_calendar": "", "send_sms": null}})",
       {false, false, false, 90}},
      {R"({"automation": {"save_to_contacts": "ne", "save_to_calendar": [1], "send_sms": 2.5}})",
       {true, true, true, 90}},
      {R"({"automation": {"contacts_archive_days": 30}})", {true, true, true, 30}},
      {R"({"automation": {"contacts_archive_days": 45.9}})", {true, true, true, 45}},
      {R"({"automation": {"contacts_archive_days": -4}})", {true, true, true, 0}},
      {R"({"automation": {"contacts_archive_days": " 120 "}})", {true, true, true, 120}},
      {R"({"automation": {"contacts_archive_days": "-7"}})", {true, true, true, 0}},
      {R"({"automation": {"contacts_archive_days": "12 dní"}})", {true, true, true, 90}},
      {R"({"automation": {"contacts_archive_days": "4.5"}})", {true, true, true, 90}},
      {R"({"automation": {"contacts_archive_days": null}})", {true, true, true, 90}},
      {R"({"automation": {"contacts_archive_days": 1e30}})", {true, true, true, 2147483647}},
      {R"([1])", {true, true, true, 90}},
  };
  for (const auto& c : cases) {
    const AutomationSettings got = normalize_automation(Json::parse(c.config));
    EXPECT_EQ(got, c.expected) << c.config << " -> " << got.to_json().dump();
  }
  EXPECT_EQ(AutomationSettings{}.to_json().dump(), default_main_config()["automation"].dump());
}

TEST(WriteMainConfig, WritesTheWholeDocumentInTheAgreedForm) {
  TestInstallation inst;
  ASSERT_FALSE(fs::exists(get_technik_root()));
  Json config = load_main_config_or_empty(default_main_config());
  config["technik_jmeno"] = "Jiří Žluťoučký";
  const fs::path written = write_main_config(config);
  EXPECT_EQ(written, main_config());
  const std::string text = read_file(written);
  EXPECT_EQ(text, dump_json_document(config));  // every default key included on the first save
  EXPECT_THAT(text, HasSubstr("\n  \"technik_jmeno\": \"Jiří Žluťoučký\""));
  EXPECT_THAT(text, HasSubstr("\n    \"send_sms\": true"));
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(get_technik_root()), fs::directory_iterator()), 1);

  // A second save replaces the file whole.
  write_main_config(Json::parse(R"({"vpn_max_attempts": 1})"));
  EXPECT_EQ(read_file(written), "{\n  \"vpn_max_attempts\": 1\n}\n");
}

TEST(WriteMainConfig, HandWrittenPlainKeyIsStoredProtectedAndReadsBackTheSame) {
  TestInstallation inst;
  write_file(main_config(),
             R"({"httpsms_api_key": "klic-z-ruky-42", "google_runtime_token": "", "sms_from_number": "+420"})");
  Json config = load_main_config(default_main_config(), true);
  EXPECT_EQ(config_secret(config, "httpsms_api_key"), "klic-z-ruky-42");  // a plain value works as it is

  write_main_config(config);
  const std::string text = read_file(main_config());
  EXPECT_THAT(text, Not(HasSubstr("klic-z-ruky-42")));
  const Json stored = Json::parse(text);
  EXPECT_TRUE(is_protected_secret(stored["httpsms_api_key"].get<std::string>()));
  EXPECT_EQ(stored["google_runtime_token"], "");  // empty stays empty
  EXPECT_EQ(stored["sms_from_number"], "+420");

  const Json reloaded = load_main_config(default_main_config(), true);
  EXPECT_EQ(config_secret(reloaded, "httpsms_api_key"), "klic-z-ruky-42");
  // Saving again keeps the protected text as it is instead of sealing it twice.
  write_main_config(reloaded);
  EXPECT_EQ(Json::parse(read_file(main_config()))["httpsms_api_key"], stored["httpsms_api_key"]);
}

#include "runtime/runtime_roots.h"
#include "runtime/json_file.h"
#include "support/installation.h"
#include "support/on_each_system.h"
#include "support/regex_matchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

using namespace runtime;
using test_support::InstallationOptions;
using test_support::TestInstallation;
using ::testing::HasSubstr;

namespace {

// Builds options for an installation that matters only by its names. The install tree is left out,
// so a test decides itself what lies beside the executable.
InstallationOptions named(const std::string& folder, const std::string& exe = "tarvo-launcher") {
  InstallationOptions o;
  o.folder_name = folder;
  o.executable_name = exe;
  o.ship_install_tree = false;
  return o;
}

}  // namespace

// Accents are dropped, letters are uppercased and each run of other characters becomes one space,
// with none left at the ends. "a__b..c" thus gives "A B C", while "---" leaves nothing.
TEST(VariantLabel, SanitisingTable) {
  struct Case {
    const char* input;
    const char* label;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"---", ""},
      {"  velko-2 ", "VELKO 2"},
      {"Nástroje 2", "NASTROJE 2"},
      {"ščřžýáíé", "SCRZYAIE"},
      {"a__b..c", "A B C"},
      {"ﬁ ligature", "FI LIGATURE"},  // NFKD splits the ligature into f i
      {"日本 x", "X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_variant_text(c.input), c.label) << "input: " << c.input;
  }
}

// The environment wins over the names, but only if cleaning leaves something of it: "---" cleans
// to nothing, so the folder's VELKO is used. The product words are taken off a name whether
// written with spaces, a hyphen or an underscore, and so is ".exe". A folder such as "Nástroje 2",
// which lacks those words, becomes the label as a whole.
TEST(VariantLabel, FromFolderExecutableAndEnvironment) {
  struct Case {
    const char* folder;
    const char* exe;
    const char* env;  // nullptr: unset
    const char* label;
  } cases[] = {
      {"Tarvo Launcher Velko", "tarvo-launcher", nullptr, "VELKO"},
      {"Tarvo Launcher", "Tarvo-Launcher-Hrun", nullptr, "HRUN"},
      {"tarvo_launcher", "Tarvo Launcher", nullptr, ""},
      {"Nástroje 2", "tarvo-launcher", nullptr, "NASTROJE 2"},
      {"Tarvo Launcher Velko", "tarvo-launcher", "  velko-2 ", "VELKO 2"},
      {"Tarvo Launcher Velko", "tarvo-launcher", "---", "VELKO"},
      {"Tarvo Launcher", "tarvo-launcher.exe", nullptr, ""},
  };
  for (const auto& c : cases) {
    TestInstallation inst(named(c.folder, c.exe));
    if (c.env) {
      inst.env().set("TARVO_LAUNCHER_VARIANT", c.env);
    }
    EXPECT_EQ(get_runtime_variant_label(), c.label) << c.folder << " / " << c.exe;
    // An empty label must not leave a trailing space in the folder name.
    const std::string storage =
        std::string(c.label).empty() ? "Tarvo Launcher" : "Tarvo Launcher " + std::string(c.label);
    EXPECT_EQ(get_runtime_storage_name(), storage);
  }
}

TEST(UserRuntimeRoot, FoldersFollowLocalAppDataAndVariant) {
  TestInstallation inst(named("Tarvo Launcher Velko"));
  const fs::path user_root = inst.local_app_data() / "Tarvo Launcher VELKO";
  EXPECT_EQ(get_user_runtime_root(), user_root);
  EXPECT_EQ(get_runtime_state_root(), user_root / "runtime");
  EXPECT_EQ(get_temp_root(), user_root / "temp");
  EXPECT_EQ(get_update_status_file_path(), user_root / "runtime" / "update-status.json");
  EXPECT_EQ(get_update_helper_log_path(), user_root / "runtime" / "update-helper.log");
  EXPECT_EQ(get_migration_status_file_path(), user_root / "runtime" / "migration-status.json");
  EXPECT_EQ(get_data_root_config_path(), user_root / "runtime" / "data-root.json");
  // Asking for the paths above must create nothing; the folders appear only with
  // ensure_user_runtime_layout.
  EXPECT_FALSE(fs::exists(user_root));
  EXPECT_EQ(ensure_user_runtime_layout(), user_root);
  EXPECT_TRUE(fs::is_directory(user_root / "runtime"));
  EXPECT_TRUE(fs::is_directory(user_root / "temp"));
  EXPECT_EQ(ensure_user_runtime_layout(), user_root);  // existing folders are fine
}

// Without LOCALAPPDATA: XDG_DATA_HOME, then ~/.local/share on Linux; the
// profile's AppData\Local on Windows, which has no XDG folders.
TEST(UserRuntimeRoot, LocalAppDataFallbacks) {
  TestInstallation inst(named("Tarvo Launcher"));
  inst.env().set("LOCALAPPDATA", "  ~/lad  ");
  EXPECT_EQ(get_local_app_data_dir(), inst.home() / "lad");
  inst.env().set("LOCALAPPDATA", "   ");
  inst.env().set("XDG_DATA_HOME", path_to_utf8(inst.home() / "xdg"));
  const fs::path windows_fallback = inst.home() / "AppData" / "Local";
  EXPECT_EQ(get_local_app_data_dir(), test_support::on_windows ? windows_fallback : inst.home() / "xdg");
  inst.env().unset("LOCALAPPDATA").unset("XDG_DATA_HOME");
  EXPECT_EQ(get_local_app_data_dir(), test_support::on_windows ? windows_fallback : inst.home() / ".local" / "share");
}

TEST(DefaultDataRoot, SystemDriveAndVariant) {
  TestInstallation inst(named("Tarvo Launcher Velko"));
  EXPECT_EQ(get_default_data_root(), inst.system_drive() / "Tarvo Launcher Data VELKO");
  inst.env().set("SystemDrive", " " + path_to_utf8(inst.system_drive()) + "/ ");
  EXPECT_EQ(get_default_data_root(), inst.system_drive() / "Tarvo Launcher Data VELKO");
  // Without it: the home folder on Linux, the drive every Windows has.
  inst.env().unset("SystemDrive");
  EXPECT_EQ(get_system_drive_root(), test_support::on_windows ? fs::path("C:\\") : inst.home() / "");
}

// Both variants get the same parent folders, so only the label can keep their paths apart. The
// results are copied out because each installation ends with its block, before the next one is set
// up.
TEST(DefaultDataRoot, TwoVariantsNeverShare) {
  fs::path runtime_a, runtime_b, data_a, data_b;
  {
    TestInstallation a(named("Tarvo Launcher Velko"));
    a.env().set("LOCALAPPDATA", "/tmp/shared-lad").set("SystemDrive", "/tmp/shared-drive");
    runtime_a = get_user_runtime_root();
    data_a = get_default_data_root();
  }
  {
    TestInstallation b(named("Tarvo Launcher Hrun"));
    b.env().set("LOCALAPPDATA", "/tmp/shared-lad").set("SystemDrive", "/tmp/shared-drive");
    runtime_b = get_user_runtime_root();
    data_b = get_default_data_root();
  }
  EXPECT_NE(runtime_a, runtime_b);
  EXPECT_NE(data_a, data_b);
}

TEST(DataRootPointer, SaveWritesFiveFieldsInOrderAndLoadReadsBack) {
  TestInstallation inst(named("Tarvo Launcher"));
  const fs::path target = inst.home() / path_from_utf8("Data Žluťoučký");
  EXPECT_EQ(save_data_root_config(target), target);
  const std::string text = test_support::read_file(get_data_root_config_path());
  const Json doc = Json::parse(text);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(
      keys, ::testing::ElementsAre("data_root", "saved_at", "runtime_storage_name", "runtime_variant", "install_root"));
  // Two-space indent, the letters unescaped (a Windows path's backslashes
  // are escaped as JSON asks).
  EXPECT_THAT(text, HasSubstr("\n  \"data_root\": " + Json(path_to_utf8(target)).dump() + ","));
  EXPECT_THAT(text, HasSubstr("Data Žluťoučký\","));
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
  EXPECT_THAT(doc["saved_at"].get<std::string>(),
              test_support::MatchesStdRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
  EXPECT_EQ(doc["install_root"], path_to_utf8(inst.root()));
  EXPECT_EQ(load_data_root_config(), target);
  EXPECT_FALSE(fs::exists(target));  // saving does not create the data root
}

TEST(DataRootPointer, LoadTable) {
  // An absolute path is kept as it is; JSON needs its backslashes doubled.
  const std::string absolute = test_support::absolute_path_text("abs/elsewhere");
  const std::string absolute_json = Json(absolute).dump();
  struct Case {
    std::string content;
    std::string expected;  // relative to the runtime root, "" for absent, an absolute path kept
    const char* warning;   // part of the standard error text, "" for none
  } cases[] = {
      {R"({"data_root": "Data"})", "Data", ""},
      {R"({"data_root": "  )" + absolute_json.substr(1, absolute_json.size() - 2) + R"(  "})", absolute, ""},
      {R"({"data_root": ""})", "", ""},
      {R"({"data_root": null})", "", ""},
      {R"({"data_root": false})", "", ""},
      {R"({"data_root": 0})", "", ""},
      // Only a text names a folder; no JSON form of another value is a path.
      {R"({"data_root": 5})", "", ""},
      {R"({"data_root": true})", "", ""},
      {R"({"data_root": {"path": "Data"}})", "", ""},
      {R"({"data_root": ["Data"]})", "", ""},
      {R"({"data_root": "   "})", "", ""},
      {R"({"other": 1})", "", ""},
      {R"([1, 2])", "", "⚠️ Soubor 'data-root.json' musí obsahovat JSON objekt ("},
      {R"({broken)", "", "⚠️ Nepodařilo se načíst soubor 'data-root.json' ("},
      {"\xEF\xBB\xBF{\"data_root\": \"Data\"}", "", "⚠️ Nepodařilo se načíst soubor 'data-root.json' ("},
  };
  for (const auto& c : cases) {
    TestInstallation inst(named("Tarvo Launcher"));
    test_support::write_file(get_data_root_config_path(), c.content);
    ::testing::internal::CaptureStderr();
    const auto loaded = load_data_root_config();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string expected = c.expected;
    if (expected.empty()) {
      EXPECT_FALSE(loaded.has_value()) << c.content;
    } else if (fs::path(expected).is_absolute()) {
      EXPECT_EQ(loaded, fs::path(expected)) << c.content;
    } else {
      EXPECT_EQ(loaded, inst.root() / expected) << c.content;
    }
    if (std::string(c.warning).empty()) {
      EXPECT_EQ(err, "") << c.content;
    } else {
      EXPECT_THAT(err, HasSubstr(c.warning)) << c.content;
      EXPECT_THAT(err, HasSubstr("Používám fallback.")) << c.content;
    }
  }
}

// A saved pointer beats everything, even with all the old items present. Without it, Technik, Logs
// or log.txt beside the executable keep the data root there, but Klienti alone does not. Technik
// and Klienti each follow only their own folder: with just Technik/ present the answers are
// R/Technik and D/Klienti. Logs then answer R itself, as there is old data but no Logs folder.
TEST(RootQuestions, RulesForPointerLegacyAndDefault) {
  // Each row: what lies beside the executable, whether a pointer exists, and
  // where the four questions then point ("R" runtime root, "D" default data
  // root, "P" pointer target).
  struct Case {
    std::vector<std::string> beside;
    bool pointer;
    const char* data;
    const char* technik;
    const char* klienti;
    const char* logs;
  } cases[] = {
      {{}, false, "D", "D/Technik", "D/Klienti", "D/Logs"},
      {{"log.txt"}, false, "R", "D/Technik", "D/Klienti", "R"},
      {{"Technik/"}, false, "R", "R/Technik", "D/Klienti", "R"},
      {{"Logs/"}, false, "R", "D/Technik", "D/Klienti", "R/Logs"},
      {{"Klienti/"}, false, "D", "D/Technik", "R/Klienti", "D/Logs"},
      {{"Technik/", "Logs/", "log.txt", "Klienti/"}, true, "P", "P/Technik", "P/Klienti", "P/Logs"},
  };
  for (const auto& c : cases) {
    TestInstallation inst(named("Tarvo Launcher"));
    for (const auto& item : c.beside) {
      if (item.back() == '/') {
        fs::create_directories(inst.root() / item.substr(0, item.size() - 1));
      } else {
        inst.write(item, "x\n");
      }
    }
    // This folder is not created, so the pointer must be followed even when its target does not
    // exist.
    const fs::path pointer_target = inst.home() / "pointed";
    if (c.pointer) {
      save_data_root_config(pointer_target);
    }
    auto expand = [&](std::string process_launch) {
      fs::path base = process_launch[0] == 'R'   ? inst.root()
                      : process_launch[0] == 'D' ? inst.default_data_root()
                                                 : pointer_target;
      // The text is cut after the slash, so "R/Technik" gives "Technik". With the slash kept,
      // fs::path would take it as absolute and drop the base.
      return process_launch.size() > 2 ? base / process_launch.substr(2) : base;
    };
    const std::string row = "beside=" + ::testing::PrintToString(c.beside);
    EXPECT_EQ(get_data_root(), expand(c.data)) << row;
    EXPECT_EQ(get_technik_root(), expand(c.technik)) << row;
    EXPECT_EQ(get_klienti_root(), expand(c.klienti)) << row;
    EXPECT_EQ(get_logs_root(), expand(c.logs)) << row;
  }
}

// Passing false rules out the default data root, so with no pointer and no old data each folder
// falls under the runtime root.
TEST(RootQuestions, WithoutDefaultTheRuntimeRootAnswers) {
  TestInstallation inst(named("Tarvo Launcher"));
  EXPECT_EQ(get_data_root(false), inst.root());
  EXPECT_EQ(get_technik_root(false), inst.root() / "Technik");
  EXPECT_EQ(get_klienti_root(false), inst.root() / "Klienti");
  EXPECT_EQ(get_logs_root(false), inst.root() / "Logs");
  EXPECT_FALSE(has_legacy_data());
  // An empty file is enough: its presence counts, not its content.
  inst.write("log.txt", "");
  EXPECT_TRUE(has_legacy_data());
}

TEST(RootQuestions, PointerSavedLaterAppliesAtOnce) {
  TestInstallation inst(named("Tarvo Launcher"));
  // Asked once before the save, so an answer remembered from this call would fail the second
  // check.
  EXPECT_EQ(get_data_root(), inst.default_data_root());
  save_data_root_config(inst.home() / "new");
  EXPECT_EQ(get_data_root(), inst.home() / "new");
}

TEST(DataLayout, CreatesTechnikAndLogsButNotKlienti) {
  TestInstallation inst(named("Tarvo Launcher"));
  const fs::path root = ensure_data_layout(inst.home() / "data");
  EXPECT_EQ(root, inst.home() / "data");
  EXPECT_TRUE(fs::is_directory(root / "Technik"));
  EXPECT_TRUE(fs::is_directory(root / "Logs"));
  EXPECT_FALSE(fs::exists(root / "Klienti"));
  EXPECT_EQ(ensure_data_layout(), inst.default_data_root());
  EXPECT_TRUE(fs::is_directory(inst.default_data_root() / "Technik"));
}

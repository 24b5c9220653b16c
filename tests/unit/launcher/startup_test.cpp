#include "launcher/startup.h"
#include "gui/message_box.h"
#include "runtime/launcher_logger.h"
#include "runtime/log_utils.h"
#include "support/installation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

using launcher::Json;
namespace fs = std::filesystem;
using test_support::read_file;
using test_support::read_file_when;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// A complete installation that passes the self-check: the shipped files, a
// main configuration and a launcher configuration of our own.
struct GoodInstallation {
  GoodInstallation() {
    write_file(data("Technik/config.json"), "{}\n");
    write_launcher_config(R"({"groups": [
      {"name": "Úlohy", "items": [{"name": "SMS zákazníkům", "type": "script", "path": "posilani_sms"}]},
      {"name": "Config", "items": [{"name": "sms.txt", "type": "file", "path": "sms_template"},
                                   {"name": "Klienti", "type": "folder", "path": "klienti_path"}]}]})");
    fs::create_directories(data("Klienti"));
  }
  // rel: UTF-8 text.
  fs::path data(const std::string& rel) const { return inst.default_data_root() / runtime::path_from_utf8(rel); }
  // In the system's own separators, as the program names paths.
  fs::path root(const std::string& rel) const { return (inst.root() / runtime::path_from_utf8(rel)).make_preferred(); }
  std::string registry() const { return runtime::path_to_utf8(inst.registry_path()); }
  std::string suffix() const { return " Očekávaný soubor: " + registry(); }
  void write_launcher_config(const std::string& text) const {
    write_file(root("_ours/Config/launcher_config.json"), text);
  }
  void patch(const std::string& registry_patch) const { inst.patch_registry(registry_patch); }

  TestInstallation inst;
};

}  // namespace

// The log lines checked here show that the steps really ran, since an empty result alone would
// also come from a check that skipped them.
TEST(StartupSelfCheck, CompleteInstallationPassesAndLogsItsSteps) {
  GoodInstallation good;
  EXPECT_EQ(launcher::run_startup_self_check(), std::nullopt);
  const std::string log = read_file(good.data("Logs/log.txt"));
  EXPECT_THAT(log, HasSubstr("[launcher_app] [STEP] STARTUP SELF-CHECK"));
  EXPECT_THAT(log, HasSubstr("[STARTUP] OK 'icon_file': " + good.root("_ours/Config/tarvo-launcher.png").string()));
  // The item lists no dependencies of its own; they follow from its script key posilani_sms.
  EXPECT_THAT(log, HasSubstr("[STARTUP] Kontroluji sdílené závislosti skriptu 'SMS zákazníkům': sms_template, "
                             "sms_socket_template, regex_config"));
  EXPECT_THAT(log, HasSubstr("[STARTUP] Ověřeno položek launcheru: 3"));
  EXPECT_THAT(log, HasSubstr("[STARTUP] Self-check dokončen."));
}

// Each broken installation stops at its own first message.
TEST(StartupSelfCheck, BrokenInstallationsTable) {
  // One row per fault. Both parts are functions of the installation, because its paths exist just
  // once the loop has made it.
  struct Case {
    const char* name;
    std::function<void(const GoodInstallation&)> spoil;
    std::function<std::string(const GoodInstallation&)> expected;
    // For messages that end in the JSON parser's own reason. The row gives the part before it, and
    // the loop checks that something follows. The default lets other rows leave it out.
    bool prefix_only = false;
  };
  using G = const GoodInstallation&;
  // A row spoils one thing and leaves the rest valid, so the expected message also shows that the
  // earlier checks passed.
  const std::vector<Case> cases = {
      {"registry missing", [](G g) { fs::remove(g.inst.registry_path()); },
       [](G g) { return "❌ Chybí povinný soubor 'paths_config'. Očekáván zde: " + g.registry(); }},
      {"registry not JSON", [](G g) { write_file(g.inst.registry_path(), "{\"a\": "); },
       [](G g) { return "❌ Nepodařilo se načíst soubor 'cesty.json' (" + g.registry() + "): "; }, true},
      {"registry an array", [](G g) { write_file(g.inst.registry_path(), "[]"); },
       [](G g) { return "❌ Soubor 'cesty.json' musí obsahovat JSON objekt. Očekávaný soubor: " + g.registry(); }},
      {"launcher_config key missing",
       [](G g) {
         // Reads the registry, erases one key and writes it back, so the other keys stay as
         // shipped.
         Json r = Json::parse(read_file(g.inst.registry_path()));
         r.erase("launcher_config");
         write_file(g.inst.registry_path(), r.dump());
       },
       [](G g) { return "❌ V souboru 'cesty.json' chybí klíč 'launcher_config'." + g.suffix(); }},
      {"main_config not a text", [](G g) { g.patch(R"({"main_config": 5})"); },
       [](G g) { return "❌ Klíč 'main_config' v souboru 'cesty.json' musí být neprázdný text." + g.suffix(); }},
      {"icon missing", [](G g) { fs::remove(g.root("_ours/Config/tarvo-launcher.png")); },
       [](G g) {
         return "❌ Chybí povinný soubor 'icon_file'. Očekáván zde: " +
                g.root("_ours/Config/tarvo-launcher.png").string();
       }},
      {"launcher configuration not JSON", [](G g) { g.write_launcher_config("{groups"); },
       [](G g) {
         // The expected part stops after "): ", where the parser's reason begins.
         return "❌ Nepodařilo se načíst soubor 'launcher_config.json' (" +
                g.root("_ours/Config/launcher_config.json").string() + "): ";
       },
       true},
      {"launcher configuration a text", [](G g) { g.write_launcher_config("\"groups\""); },
       [](G g) {
         // A lone text is valid JSON, so parsing succeeds and the separate test for an object has
         // to refuse it.
         return "❌ Soubor 'launcher_config.json' musí obsahovat JSON objekt. Očekávaný soubor: " +
                g.root("_ours/Config/launcher_config.json").string();
       }},
      {"kit folder missing", [](G g) { fs::remove_all(g.root("_ours/ui_material3")); },
       [](G g) {
         // The kit is checked on three levels with three messages: its folder here, then its entry
         // file, then the single modules. Removing the folder must give the first one, although
         // the files in it are gone too.
         return "❌ Chybí interní závislost 'ui_material3_root'. Očekávána zde: " +
                g.root("_ours/ui_material3").string();
       }},
      {"kit entry missing", [](G g) { fs::remove(g.root("_ours/ui_material3/ui_material3.json")); },
       [](G g) {
         return "❌ Chybí interní package entry pro 'ui_material3_root'. Očekávána zde: " +
                g.root("_ours/ui_material3/ui_material3.json").string();
       }},
      {"kit module missing", [](G g) { fs::remove(g.root("_ours/ui_material3/widgets.json")); },
       [](G g) {
         // The folder and the entry file are still there, so just the module is named, together
         // with the key whose folder lacks it.
         return "❌ Chybí interní UI soubor 'widgets.json' pro 'ui_material3_root'. Očekáván zde: " +
                g.root("_ours/ui_material3/widgets.json").string();
       }},
      {"groups an object", [](G g) { g.write_launcher_config(R"({"groups": {}})"); },
       [](G g) {
         // An object is refused here, while null passes as no groups at all;
         // MissingGroupsCountAsNoItems covers that side.
         return "❌ Soubor 'launcher_config.json' musí obsahovat pole 'groups'. Očekávaný soubor: " +
                g.root("_ours/Config/launcher_config.json").string();
       }},
      {"group not an object", [](G g) { g.write_launcher_config(R"({"groups": [{"items": []}, 3]})"); },
       [](G) { return std::string("❌ Skupina č. 2 v 'launcher_config.json' musí být objekt."); }},
      {"items not an array", [](G g) { g.write_launcher_config(R"({"groups": [{"name": " Úlohy ", "items": {}}]})"); },
       [](G) { return std::string("❌ Skupina 'Úlohy' v 'launcher_config.json' musí obsahovat pole 'items'."); }},
      {"unnamed group labels it by number",
       [](G g) { g.write_launcher_config(R"({"groups": [{"items": []}, {"items": "x"}]})"); },
       [](G) { return std::string("❌ Skupina 'Skupina 2' v 'launcher_config.json' musí obsahovat pole 'items'."); }},
      {"item not an object", [](G g) { g.write_launcher_config(R"({"groups": [{"name": "Úlohy", "items": [[]]}]})"); },
       [](G) { return std::string("❌ Položka č. 1 ve skupině 'Úlohy' v 'launcher_config.json' musí být objekt."); }},
      {"unnamed item without path",
       [](G g) {
         // The path is one blank and counts as no path. The unnamed item is labelled from its
         // group and its place within it: the first item of the second group becomes "Config /
         // položka 1", so counting starts again in each group.
         g.write_launcher_config(
             R"({"groups": [{"name": "Úlohy", "items": []}, {"name": "Config", "items": [{"path": " "}]}]})");
       },
       [](G) {
         return std::string("❌ Položka 'Config / položka 1' nemá platný odkaz 'path' v 'launcher_config.json'.");
       }},
      {"script key unknown",
       [](G g) { g.write_launcher_config(R"({"groups": [{"items": [{"name": "X", "path": "neznamy"}]}]})"); },
       [](G g) {
         // The registry's own message is set inside the item's, which explains the second cross.
         // The item says neznamy and the message says scripts.neznamy: script paths without the
         // prefix get it before the lookup.
         return "❌ Neplatný odkaz skriptu pro položku 'X'. ❌ V souboru 'cesty.json' chybí klíč 'scripts.neznamy'." +
                g.suffix();
       }},
      {"script descriptor a number",
       [](G g) {
         // Adds a descriptor of a kind a script cannot have; a text or an object would be
         // accepted.
         g.patch(R"({"scripts": {"cislo": 5}})");
         // Here the path already has the scripts. prefix, and the message names scripts.cislo, so
         // the prefix is not put on twice.
         g.write_launcher_config(R"({"groups": [{"items": [{"name": "X", "path": "scripts.cislo"}]}]})");
       },
       [](G g) {
         return "❌ Neplatný odkaz skriptu pro položku 'X'. ❌ Klíč 'scripts.cislo' v souboru 'cesty.json' musí být "
                "text nebo objekt." +
                g.suffix();
       }},
      {"nested script without file or task",
       [](G g) {
         // The dots in skupina.vnoreny lead through nested objects under scripts. The descriptor
         // is well formed, so the lookup succeeds and the check fails later, on the file that
         // source_path names.
         g.patch(R"({"scripts": {"skupina": {"vnoreny": {"source_path": "_ours/Skripty/vnoreny.task"}}}})");
         g.write_launcher_config(R"({"groups": [{"items": [{"name": "Vnořený", "path": "skupina.vnoreny"}]}]})");
       },
       [](G g) {
         return "❌ Chybí skript pro položku 'Vnořený'. Očekáván zde: " + g.root("_ours/Skripty/vnoreny.task").string();
       }},
      {"SMS task without its socket template", [](G g) { fs::remove(g.root("_ours/Sablony/sms_socket.txt")); },
       [](G g) {
         // The script itself is in order; what fails is a file it shares with other users, so the
         // message names both the registry key and the item.
         return "❌ Chybí sdílená závislost 'sms_socket_template' pro položku 'SMS zákazníkům'. Očekávána zde: " +
                g.root("_ours/Sablony/sms_socket.txt").string();
       }},
      {"SMS task named by scripts. key, registry without the template key",
       [](G g) {
         Json r = Json::parse(read_file(g.inst.registry_path()));
         r.erase("sms_socket_template");
         write_file(g.inst.registry_path(), r.dump());
         // Spelled with the prefix, the script must still be known as the SMS task, or its shared
         // files would go unchecked. The missing key is then reported as a registry fault, without
         // the item's name.
         g.write_launcher_config(R"({"groups": [{"items": [{"name": "SMS", "path": "scripts.posilani_sms"}]}]})");
       },
       [](G g) { return "❌ V souboru 'cesty.json' chybí klíč 'sms_socket_template'." + g.suffix(); }},
      {"file item on a folder",
       [](G g) {
         // The folder exists, but a file item needs a file, so mere existence of the path is not
         // enough.
         g.write_launcher_config(
             R"({"groups": [{"items": [{"name": "Klienti", "type": "file", "path": "klienti_path"}]}]})");
       },
       [](G g) { return "❌ Chybí povinný soubor pro položku 'Klienti'. Očekáván zde: " + g.data("Klienti").string(); }},
      {"folder item missing",
       [](G g) {
         // The type is written with a capital letter and comes back as 'folder' in the message, so
         // types are compared in lower case. Script keys are not treated this way.
         g.write_launcher_config(
             R"({"groups": [{"items": [{"name": "Server", "type": "Folder", "path": "server_path"}]}]})");
       },
       [](G g) {
         // server_path resolves beside the executable, whereas klienti_path in the row above lies
         // in the data root.
         return "❌ Chybí cíl pro položku 'Server' typu 'folder'. Očekáván zde: " + g.root("Server").string();
       }},
      {"file item key unknown",
       [](G g) {
         g.write_launcher_config(
             R"({"groups": [{"items": [{"name": "Tabulka", "type": "file", "path": "tabulka"}]}]})");
       },
       [](G g) {
         // A file key is looked up as written: tabulka stays tabulka here, while an unknown script
         // key is reported with scripts. in front.
         return "❌ Neplatný odkaz souboru pro položku 'Tabulka'. ❌ V souboru 'cesty.json' chybí klíč 'tabulka'." +
                g.suffix();
       }},
  };
  for (const auto& c : cases) {
    // A new installation for each row, so no damage carries over. It is destroyed at the end of
    // the round, after the messages that need its paths were compared.
    GoodInstallation inst;
    c.spoil(inst);
    const auto message = launcher::run_startup_self_check();
    // ASSERT, because the comparisons below dereference the message; the first row that passes the
    // self-check by mistake ends the table.
    ASSERT_TRUE(message.has_value()) << c.name;
    if (c.prefix_only) {
      EXPECT_THAT(*message, StartsWith(c.expected(inst))) << c.name;
      // Strictly longer than the prefix, so the message cannot stop at the colon.
      EXPECT_GT(message->size(), c.expected(inst).size()) << c.name << ": the parser's reason is missing";
    } else {
      EXPECT_EQ(*message, c.expected(inst)) << c.name;
    }
  }
}

// The same installation, with a shared file missing, passes or fails depending on the letter case
// of the key in the item.
TEST(StartupSelfCheck, SharedDependenciesFollowTheExactScriptKey) {
  GoodInstallation good;
  fs::remove(good.root("_ours/Sablony/sms_socket.txt"));
  // Letter case counts: scripts.POSILANI_SMS is not the SMS task's key here.
  good.patch(R"({"scripts": {"POSILANI_SMS": {"task_id": "POSILANI_SMS", "entry_module": "_ours.Skripty.posilani_sms"},
                             "posilani_sms": {"task_id": "posilani_sms", "entry_module": "_ours.Skripty.posilani_sms"}}})");
  // Passes although the socket template is gone, because this key is not tied to the shared files
  // even though it names the same module.
  good.write_launcher_config(R"({"groups": [{"items": [{"name": "Velká", "path": "POSILANI_SMS"}]}]})");
  EXPECT_EQ(launcher::run_startup_self_check(), std::nullopt);
  good.write_launcher_config(R"({"groups": [{"items": [{"name": "Malá", "path": "posilani_sms"}]}]})");
  EXPECT_THAT(launcher::run_startup_self_check().value_or(""),
              StartsWith("❌ Chybí sdílená závislost 'sms_socket_template' pro položku 'Malá'."));
}

TEST(StartupSelfCheck, SummaryNeedsItsCountFileAndItsKey) {
  GoodInstallation good;
  good.write_launcher_config(R"({"groups": [{"items": [{"name": "Souhrn měsíce", "path": "SouhrnMesicu"}]}]})");
  const fs::path count_file = good.root("_ours/Data/Počet_Souborů_Ve_Složkách.txt");
  ASSERT_TRUE(fs::is_regular_file(count_file));  // shipped with the installation
  EXPECT_EQ(launcher::run_startup_self_check(), std::nullopt);
  EXPECT_THAT(read_file(good.data("Logs/log.txt")),
              HasSubstr("[STARTUP] OK sdílené závislosti skriptu 'Souhrn měsíce'"));
  fs::remove(count_file);
  EXPECT_EQ(launcher::run_startup_self_check().value_or(""),
            "❌ Chybí sdílená závislost 'count_file' pro položku 'Souhrn měsíce'. Očekávána zde: " +
                runtime::path_to_utf8(count_file));
  Json r = Json::parse(read_file(good.inst.registry_path()));
  r.erase("count_file");
  write_file(good.inst.registry_path(), r.dump());
  EXPECT_EQ(launcher::run_startup_self_check().value_or(""),
            "❌ V souboru 'cesty.json' chybí klíč 'count_file'." + good.suffix());
}

// Null takes the same way as an absent list: there is nothing to check, the count is 0 and the
// start goes on. An object in this place is an error.
TEST(StartupSelfCheck, MissingGroupsCountAsNoItems) {
  GoodInstallation good;
  good.write_launcher_config(R"({"groups": null})");
  EXPECT_EQ(launcher::run_startup_self_check(), std::nullopt);
  EXPECT_THAT(read_file(good.data("Logs/log.txt")), HasSubstr("[STARTUP] Ověřeno položek launcheru: 0"));
}

// A failed start reports the same text in three places, the log, standard error and a box, and
// then leaves by exception, so the caller decides how the process ends.
TEST(StartFailure, LogsWritesStandardErrorShowsTheBoxAndAborts) {
  GoodInstallation good;
  // Records the box instead of showing it, as a real one would wait for someone to close it.
  gui::MessageBox::set_scripted(true);
  ::testing::internal::CaptureStderr();
  // Starts at 0, so if nothing is thrown the comparison with 1 fails.
  int code = 0;
  try {
    launcher::fail_startup("❌ Chybí povinný soubor 'icon_file'.");
  } catch (const launcher::StartupAborted& aborted) {
    code = aborted.code;
  }
  // The capture and the scripted mode are both undone before the first check, so a failed ASSERT
  // cannot leave them switched on for later tests.
  const std::string err = ::testing::internal::GetCapturedStderr();
  gui::MessageBox::set_scripted(false);
  EXPECT_EQ(code, 1);
  // Standard error gets the message with a line break added; the box gets it without.
  EXPECT_EQ(err, "❌ Chybí povinný soubor 'icon_file'.\n");
  const auto boxes = gui::MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, gui::BoxKind::critical);
  EXPECT_EQ(boxes[0].title.toStdString(), "Chyba při startu launcheru");
  EXPECT_EQ(boxes[0].text.toStdString(), "❌ Chybí povinný soubor 'icon_file'.");
  EXPECT_THAT(read_file(good.data("Logs/log.txt")),
              HasSubstr("[launcher_app] [ERROR] ❌ Chybí povinný soubor 'icon_file'."));
}

TEST(FirstRun, MissingMainConfigStartsTheWizardAndSkipsTheCheck) {
  GoodInstallation good;
  good.inst.use_fixture_program({});
  fs::remove(good.data("Technik/config.json"));
  // A self-check would fail on this; the first-run path must not get there.
  fs::remove(good.root("_ours/Config/tarvo-launcher.png"));
  EXPECT_TRUE(launcher::launch_setup_wizard_if_main_config_missing());
  const fs::path note = good.root("wizard_started.txt");
  const std::string started = read_file_when(note, [](const std::string& text) { return text.ends_with("end\n"); });
  ASSERT_TRUE(started.ends_with("end\n")) << "the wizard child did not run: " << started;
  EXPECT_THAT(started, HasSubstr("cwd=" + runtime::path_to_utf8(good.inst.root()) + "\n"));
  EXPECT_THAT(started, HasSubstr("arg=" + runtime::path_to_utf8(good.root("_ours/Skripty/setup_wizard.task")) + "\n"));
  const std::string log = read_file(good.data("Logs/log.txt"));
  EXPECT_THAT(log, HasSubstr("[launcher_app] [WARN] [STARTUP] Chybí hlavní config -> spouštím setup wizard: " +
                             runtime::path_to_utf8(good.root("_ours/Skripty/setup_wizard.task"))));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("STARTUP SELF-CHECK")));
}

// Two ways to get false. With the main configuration present there is nothing to set up; with the
// registry gone as well, no wizard is started, and the self-check has its own message for a
// missing registry.
TEST(FirstRun, NothingHappensWithConfigOrWithoutRegistry) {
  GoodInstallation good;
  EXPECT_FALSE(launcher::launch_setup_wizard_if_main_config_missing());
  fs::remove(good.data("Technik/config.json"));
  fs::remove(good.inst.registry_path());
  EXPECT_FALSE(launcher::launch_setup_wizard_if_main_config_missing());
  EXPECT_FALSE(fs::exists(good.root("wizard_started.txt")));
}

TEST(ShippedLauncherConfiguration, ListsEveryTaskAndItsFilesAndPassesTheCheck) {
  TestInstallation inst;
  write_file(inst.default_data_root() / "Technik" / "config.json", "{}\n");
  const Json shipped = Json::parse(read_file(inst.root() / "_ours/Config/launcher_config.json"));
  const Json registry = Json::parse(read_file(inst.registry_path()));
  std::multiset<std::string> script_paths;
  std::set<std::string> file_keys;
  for (const Json& group : shipped["groups"]) {
    for (const Json& item : group["items"]) {
      EXPECT_FALSE(item.value("description", "").empty()) << item.dump();
      if (item.value("type", "script") == "script") {
        script_paths.insert(item["path"].get<std::string>());
      } else {
        file_keys.insert(item["path"].get<std::string>());
      }
    }
  }
  for (auto it = registry["scripts"].begin(); it != registry["scripts"].end(); ++it) {
    EXPECT_EQ(script_paths.count(it.key()), 1u) << "task without exactly one item: " << it.key();
  }
  for (const char* key : {"sms_template", "sms_socket_template", "main_config", "regex_config"}) {
    EXPECT_TRUE(file_keys.count(key)) << key;
  }
  EXPECT_EQ(launcher::run_startup_self_check(), std::nullopt);
  EXPECT_THAT(
      read_file(inst.default_data_root() / "Logs/log.txt"),
      HasSubstr("[STARTUP] Ověřeno položek launcheru: " + std::to_string(script_paths.size() + file_keys.size())));
}

/*
 * Checks the launcher's configuration helpers without opening a window: small JSON documents go
 * into free functions of the launcher, and the returned values are compared with fixed ones.
 * ensure_sms_socket_config_item works differently, as it changes the Json it is given, so its
 * tests inspect that same object afterwards. The tooltip and path tests first build a
 * TestInstallation, because references such as sms_template are looked up in its registry and
 * turned into paths below its root. The debug test also sets and clears an environment variable.
 */
#include "launcher/launcher_config.h"
#include "launcher/launcher_items.h"
#include "support/installation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using launcher::Json;
namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TestInstallation;

namespace {

// The names of the items of the group at index, in order.
std::vector<std::string> item_names(const Json& config, std::size_t group) {
  std::vector<std::string> names;
  // An item without a name still adds an empty string, so positions in the result match positions
  // in the items array.
  for (const Json& item : config["groups"][group]["items"]) {
    names.push_back(item.value("name", ""));
  }
  return names;
}

}  // namespace

// Each row gives a configuration before the call and the item names expected in one group after
// it. Together the rows cover which group counts as Config, where in it the item goes, and when an
// item already there makes the insert unnecessary. For example, x, sms.txt, y becomes x, sms.txt,
// sms_socket.txt, y.
TEST(SocketTemplateItem, PlacementTable) {
  struct Case {
    const char* name;
    const char* config;
    std::size_t group;                     // where the socket item must be
    std::vector<std::string> names_after;  // item names of that group
    // Tells a reused group from a new one: one group before and two after means that a Config
    // group was appended.
    std::size_t group_count;
  } cases[] = {
      {"no groups at all", R"({})", 0, {"sms_socket.txt"}, 1},
      {"groups not an array", R"({"groups": {"x": 1}})", 0, {"sms_socket.txt"}, 1},
      {"no Config group: appended as the last group",
       R"({"groups": [{"name": "Úlohy", "items": [{"name": "A", "path": "a"}]}]})",
       1,
       {"sms_socket.txt"},
       2},
      {"' CONFIG ' counts as Config; after its sms.txt item",
       R"({"groups": [{"name": " CONFIG ", "items": [{"name": "x"}, {"name": "sms.txt", "path": "sms_template"},
          {"name": "y"}]}]})",
       0,
       {"x", "sms.txt", "sms_socket.txt", "y"},
       1},
      {"sms.txt recognised by the last component of its path",
       R"({"groups": [{"name": "config", "items": [{"name": "Šablona", "path": "_ours\\Sablony\\SMS.TXT"},
          {"name": "z"}]}]})",
       0,
       {"Šablona", "sms_socket.txt", "z"},
       1},
      {"no sms.txt: at the end of the group",
       R"({"groups": [{"name": "Config", "items": [{"name": "a"}]}]})",
       0,
       {"a", "sms_socket.txt"},
       1},
      {"items not an array is replaced", R"({"groups": [{"name": "Config", "items": 7}]})", 0, {"sms_socket.txt"}, 1},
      {"an item keyed sms_socket_template with another name counts",
       R"({"groups": [{"name": "Config", "items": [{"name": "Zásuvka", "path": " SMS_SOCKET_TEMPLATE "}]}]})",
       0,
       {"Zásuvka"},
       1},
      {"an item named sms_socket.txt counts",
       R"({"groups": [{"name": "Config", "items": [{"name": "SMS_Socket.txt", "path": "jiny_klic"}]}]})",
       0,
       {"SMS_Socket.txt"},
       1},
      {"only the first Config group is looked at",
       R"({"groups": [{"name": "Config", "items": []}, {"name": "Config", "items": [{"name": "sms_socket.txt"}]}]})",
       0,
       {"sms_socket.txt"},
       2},
  };
  for (const auto& c : cases) {
    // The call edits its argument in place, so each row starts from a freshly parsed document.
    Json config = Json::parse(c.config);
    launcher::ensure_sms_socket_config_item(config);
    // A wrong group count stops the test here, before item_names indexes a group that may not
    // exist.
    ASSERT_EQ(config["groups"].size(), c.group_count) << c.name;
    EXPECT_EQ(item_names(config, c.group), c.names_after) << c.name;
  }
}

// Starts from an empty object, so the groups array, the Config group and the item must all come
// from the one call.
TEST(SocketTemplateItem, AddedItemPointsAtTheRegistryKey) {
  Json config = Json::object();
  launcher::ensure_sms_socket_config_item(config);
  // This reference points into config. It is read only before the second call below, which could
  // move the items it refers to.
  const Json& item = config["groups"][0]["items"][0];
  EXPECT_EQ(config["groups"][0]["name"], "Config");
  EXPECT_EQ(item["type"], "file");
  EXPECT_EQ(item["path"], "sms_socket_template");
  // Only the placeholder is looked for, so the rest of the description can be reworded without
  // touching this test.
  EXPECT_THAT(item["description"].get<std::string>(), ::testing::HasSubstr("{socket}"));
  // Running it twice adds nothing.
  const Json once = config;
  launcher::ensure_sms_socket_config_item(config);
  // Comparing whole documents also catches a second group or a changed field, not just a doubled
  // item.
  EXPECT_EQ(config, once);
}

// With an empty configuration the variable alone decides. Case and surrounding blanks do not
// matter, so " Yes " turns debug mode on, while "2" and the empty string give the same result as
// an unset variable.
TEST(DebugMode, EnvironmentValues) {
  struct Case {
    const char* value;  // nullptr: unset
    bool expected;
  } cases[] = {{"1", true},  {" Yes ", true}, {"ON", true}, {"true", true},
               {"2", false}, {"no", false},   {"", false},  {nullptr, false}};
  for (const auto& c : cases) {
    ScopedEnv env;
    if (c.value != nullptr) {
      env.set("TARVO_LAUNCHER_DEBUG", c.value);
    } else {
      env.unset("TARVO_LAUNCHER_DEBUG");
    }
    EXPECT_EQ(launcher::is_debug_mode(Json::object()), c.expected) << (c.value ? c.value : "<unset>");
  }
  ScopedEnv env;
  // The variable must be absent here, or a value from the environment of the test run could decide
  // instead of app.debug.
  env.unset("TARVO_LAUNCHER_DEBUG");
  EXPECT_TRUE(launcher::is_debug_mode(Json::parse(R"({"app": {"debug": true}})")));
  EXPECT_FALSE(launcher::is_debug_mode(Json::parse(R"({"app": {"debug": false}})")));
}

// A blank or absent path gives a warning, a readable path gives one line that quotes it, and a
// wrongly decoded path gives a second line at error level.
TEST(DebugMode, ServerPathCheck) {
  using launcher::DebugLineLevel;
  EXPECT_EQ(launcher::debug_check_lines(Json::parse(R"({"server_path": "  "})")),
            (std::vector<launcher::DebugLine>{{DebugLineLevel::warn, "[DEBUG] server_path v configu není nastaven."}}));
  EXPECT_EQ(launcher::debug_check_lines(Json::object()).front().level, DebugLineLevel::warn);
  // The path is escaped by JSON rules inside a raw string here, and by C++ rules in the comparison
  // below. Both stand for \\srv\Technici\Mirek.
  const auto clean = launcher::debug_check_lines(Json::parse(R"({"server_path": "\\\\srv\\Technici\\Mirek"})"));
  ASSERT_EQ(clean.size(), 1u);
  EXPECT_EQ(clean[0].text, "[DEBUG] server_path: \\\\srv\\Technici\\Mirek");
  // "Montáž" decoded the wrong way round shows "Ã¡".
  const auto broken = launcher::debug_check_lines(Json::parse(R"({"server_path": "\\\\srv\\MontÃ¡Å¾"})"));
  // The size is asserted first because the checks below index the second line.
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_EQ(broken[1].level, DebugLineLevel::error);
  EXPECT_THAT(broken[1].text, ::testing::StartsWith("❌ Encoding warning: server_path obsahuje znaky"));
}

TEST(LauncherSettings, ThemeAndVisibilityDefaults) {
  // The empty accent must count as not set and take the default, while the density that is given
  // has to survive.
  const auto defaults = launcher::theme_settings(Json::parse(R"({"ui": {"accent": "", "density": "compact"}})"));
  EXPECT_EQ(defaults.theme_mode, "dark");
  EXPECT_EQ(defaults.accent, "#6750A4");
  EXPECT_EQ(defaults.density, "compact");
  EXPECT_EQ(defaults.font_family, "Segoe UI");
  EXPECT_EQ(defaults.mono_font, "Consolas");
  // A null ui section is handled like an absent one and gives the defaults.
  EXPECT_EQ(launcher::theme_settings(Json::parse(R"({"ui": null})")).theme_mode, "dark");
  EXPECT_TRUE(launcher::log_visible(Json::object()));
  EXPECT_FALSE(launcher::log_visible(Json::parse(R"({"ui": {"log_visible": false}})")));
  EXPECT_EQ(launcher::app_title(Json::object()), "Tarvo – Launcher");
  EXPECT_EQ(launcher::app_title(Json::parse(R"({"app": {"title": "Tarvo VELKO"}})")), "Tarvo VELKO");
}

// Texts are trimmed before use, and a blank one falls back to its default. The type is also
// lowercased, so " File " becomes "file" and an empty type becomes "script".
TEST(ItemTexts, DefaultsAndTypes) {
  EXPECT_EQ(launcher::item_type(Json::parse(R"({"type": " File "})")), "file");
  EXPECT_EQ(launcher::item_type(Json::parse(R"({"type": ""})")), "script");
  EXPECT_EQ(launcher::item_type(Json::object()), "script");
  EXPECT_EQ(launcher::item_name(Json::object()), "Položka");
  EXPECT_EQ(launcher::item_description(Json::parse(R"({"description": "  "})")), "Bez popisu.");
  EXPECT_EQ(launcher::item_description(Json::parse(R"({"description": " Pošle SMS. "})")), "Pošle SMS.");
  EXPECT_EQ(launcher::group_name(Json::object()), "Skupina");
}

TEST(ItemTooltips, TaskIdsAndPaths) {
  TestInstallation inst;
  // The entry denni has a task_id that differs from its key, which shows that the tooltip takes
  // the id from the entry and not from the reference.
  inst.patch_registry(
      R"({"scripts": {"posilani_sms": {"task_id": "posilani_sms", "entry_module": "_ours.Skripty.posilani_sms"},
                                      "denni": {"task_id": "sms_denni", "source_path": "_ours/Skripty/denni.task"}}})");
  EXPECT_EQ(launcher::describe_item_tooltip(Json::parse(R"({"path": "posilani_sms"})")), "Task ID: posilani_sms");
  // A reference with the scripts. prefix and the bare key lead to the same entry.
  EXPECT_EQ(launcher::describe_item_tooltip(Json::parse(R"({"path": "scripts.posilani_sms"})")),
            "Task ID: posilani_sms");
  EXPECT_EQ(launcher::describe_item_tooltip(Json::parse(R"({"path": "denni"})")), "Task ID: sms_denni");
  EXPECT_EQ(launcher::describe_item_tooltip(Json::parse(R"({"type": "file", "path": "sms_template"})")),
            (inst.root() / "_ours" / "Sablony" / "sms.txt").string());
  // A reference the registry lacks is described, not fatal.
  EXPECT_THAT(launcher::describe_item_tooltip(Json::parse(R"({"type": "file", "path": "neni_v_registru"})")),
              ::testing::StartsWith("❌ V souboru 'cesty.json' chybí klíč 'neni_v_registru'."));
  // An item without a type is a script, so the message names the key with the scripts. prefix; the
  // file item above gets its key back as written.
  EXPECT_THAT(launcher::describe_item_tooltip(Json::parse(R"({"path": "neni_task"})")),
              ::testing::StartsWith("❌ V souboru 'cesty.json' chybí klíč 'scripts.neni_task'."));
}

TEST(ItemPaths, SpecialKeysAndMissingFiles) {
  TestInstallation inst;
  // main_config leads to the Technik folder below the data root, whereas the socket template
  // further down lies below the installation root.
  const auto config = launcher::resolve_item_path(Json::parse(R"({"type": "file", "path": "main_config"})"));
  ASSERT_TRUE(config.resolved());
  EXPECT_EQ(*config.path, inst.default_data_root() / "Technik" / "config.json");
  fs::remove(inst.root() / "_ours" / "Sablony" / "sms_socket.txt");
  // Missing files still resolve; the editor reports them when loading.
  const auto socket = launcher::resolve_item_path(Json::parse(R"({"type": "file", "path": "sms_socket_template"})"));
  ASSERT_TRUE(socket.resolved());
  EXPECT_EQ(*socket.path, inst.root() / "_ours" / "Sablony" / "sms_socket.txt");
}

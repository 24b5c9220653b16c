#include "runtime/path_registry.h"
#include "runtime/errors.h"
#include "support/abort_capture.h"
#include "support/installation.h"
#include "support/on_each_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace runtime;
using test_support::abort_message;
using test_support::TestInstallation;
using ::testing::HasSubstr;

namespace {

// An installation whose cesty.json is exactly the given text.
struct Registry {
  // The installation is created first and the file written into it afterwards, so the text may be
  // broken JSON; nothing here parses it.
  explicit Registry(const std::string& text) : inst(test_support::bare_installation()) {
    inst.write("_ours/Config/cesty.json", text);
  }
  // Begins with a space because it is appended directly to the sentence of an abort message.
  std::string suffix() const { return " Očekávaný soubor: " + inst.registry_path().string(); }
  TestInstallation inst;
};

}  // namespace

TEST(RelativePathRule, AnchorsAndComponents) {
  TestInstallation inst(test_support::bare_installation());
  const fs::path technik = inst.default_data_root() / "Technik";
  const std::string absolute = test_support::absolute_path_text("abs/olutely");
  struct Case {
    std::string input;
    fs::path expected;
  } cases[] = {
      {"Technik/config.json", technik / "config.json"},
      {"technik\\config.json", technik / "config.json"},
      {"./TECHNIK/config.json", technik / "config.json"},
      {"Klienti//15. Mirdo/./a.txt", inst.default_data_root() / "Klienti" / "15. Mirdo" / "a.txt"},
      {"Logs/archiv", inst.default_data_root() / "Logs" / "archiv"},
      {"_ours/Config/cesty.json", inst.root() / "_ours" / "Config" / "cesty.json"},
      {"a/../b", inst.root() / "a" / ".." / "b"},
      {"", inst.root()},
      {"./", inst.root()},
      {"~/x.txt", inst.home() / "x.txt"},
      {absolute, absolute},
      {"technikx/y", inst.root() / "technikx" / "y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_relative_path(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(RelativePathRule, LogsAnchorFollowsLegacyLogFolder) {
  TestInstallation inst(test_support::bare_installation());
  // A log.txt in the installation root moves the Logs anchor to the root itself, so the component
  // "Logs" disappears: "Logs/archiv" becomes archiv under the root.
  inst.write("log.txt", "");
  EXPECT_EQ(resolve_relative_path("Logs/archiv"), inst.root() / "archiv");
}

TEST(NestedLookup, DottedKeys) {
  // Holds a member whose own name contains a dot and one that is null, the two cases where a
  // lookup by dotted key is easy to get wrong.
  const Json root = Json::parse(R"({"a": {"b": {"c": "x"}, "s": "t"}, "d.e": "dotted", "n": null})");
  EXPECT_EQ(*lookup_nested(root, "a.b.c"), "x");
  // Empty parts between, before or after dots are skipped, so this equals "a.b.c". A key that
  // consists of nothing else finds nothing, as the checks on "" and "..." show.
  EXPECT_EQ(*lookup_nested(root, "a..b.c"), "x");
  EXPECT_EQ(*lookup_nested(root, ".a.s."), "t");
  // A member that is null is found and gives a pointer to a JSON null, whereas an absent one gives
  // nullptr. Callers have to tell the two apart.
  EXPECT_TRUE(lookup_nested(root, "n")->is_null());
  EXPECT_EQ(lookup_nested(root, ""), nullptr);
  EXPECT_EQ(lookup_nested(root, "..."), nullptr);
  EXPECT_EQ(lookup_nested(root, "a.s.x"), nullptr);  // through a text
  EXPECT_EQ(lookup_nested(root, "d.e"), nullptr);    // a dotted member name cannot be reached
  EXPECT_EQ(lookup_nested(root, "a.missing"), nullptr);
}

TEST(ResolveConfiguredPath, SpecialKeysNeedNoRegistry) {
  TestInstallation inst(test_support::bare_installation());  // no cesty.json at all
  const fs::path data = inst.default_data_root();
  // These three keys have built-in places below the data root and work before the registry exists;
  // the second one shows that the key is trimmed.
  EXPECT_EQ(resolve_configured_path("log_file", false), data / "Logs" / "log.txt");
  EXPECT_EQ(resolve_configured_path(" main_config ", false), data / "Technik" / "config.json");
  EXPECT_EQ(resolve_configured_path("google_credentials", false), data / "Technik" / "google_api_key.json");
  // An ordinary key does need the registry, so the missing cesty.json is reported even though the
  // existence check is off.
  const auto msg = abort_message([] { resolve_configured_path("icon_file", false); });
  ASSERT_TRUE(msg);
  EXPECT_EQ(*msg, "❌ Nedokázal jsem najít soubor 'cesty.json'. Měl by být v: " + inst.registry_path().string());
}

TEST(ResolveConfiguredPath, AbortMessagesTable) {
  // Has one entry for each way to be wrong: an object or a number where text is expected, a blank
  // text, a script entry that is neither text nor object, and a valid path to a file that is not
  // there.
  Registry r(R"({"obj": {"inner": "x"}, "blank": "  ", "num": 5, "nested": {"leaf": "_ours/leaf.txt"},
                "scripts": {"num": 5, "arr": [], "ok": "x.task"}})");
  // The calls run later, inside abort_message, so each row stores a function. Script keys are
  // reported with the "scripts." prefix whether or not the caller wrote it, and a blank key is
  // refused before any lookup. The last row has a sound entry, so its message names the file
  // instead of cesty.json.
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[] { resolve_configured_path("missing"); }, "❌ V souboru 'cesty.json' chybí klíč 'missing'." + r.suffix()},
      {[] { resolve_configured_path("  "); }, "❌ Chybí klíč cesty." + r.suffix()},
      {[] { resolve_configured_path("obj"); },
       "❌ Klíč 'obj' v souboru 'cesty.json' musí být neprázdný text." + r.suffix()},
      {[] { resolve_configured_path("blank"); },
       "❌ Klíč 'blank' v souboru 'cesty.json' musí být neprázdný text." + r.suffix()},
      {[] { resolve_configured_path("num"); },
       "❌ Klíč 'num' v souboru 'cesty.json' musí být neprázdný text." + r.suffix()},
      {[] { resolve_path_reference(" "); }, "❌ Chybí odkaz na cestu." + r.suffix()},
      {[] { resolve_script_path(""); }, "❌ Chybí klíč skriptu." + r.suffix()},
      {[] { resolve_script_path("nope"); }, "❌ V souboru 'cesty.json' chybí klíč 'scripts.nope'." + r.suffix()},
      {[] { resolve_script_path("num"); },
       "❌ Klíč 'scripts.num' v souboru 'cesty.json' musí být text nebo objekt." + r.suffix()},
      {[] { resolve_script_path("scripts.arr"); },
       "❌ Klíč 'scripts.arr' v souboru 'cesty.json' musí být text nebo objekt." + r.suffix()},
      {[&] { resolve_configured_path("nested.leaf"); },
       "❌ Nedokázal jsem najít soubor 'leaf.txt'. Měl by být v: " + (r.inst.root() / "_ours" / "leaf.txt").string()},
  };
  for (auto& c : cases) {
    const auto msg = abort_message(c.call);
    // An ASSERT, because the message is dereferenced next and a call that did not abort has none.
    ASSERT_TRUE(msg) << c.message;
    EXPECT_EQ(*msg, c.message);
  }
}

TEST(ResolveConfiguredPath, ExistenceCheckOnlyWhenRequired) {
  Registry r(R"({"folder": "Data/Fotky", "file": "Technik/sms.txt"})");
  // With false as second argument the path is returned although nothing exists there.
  EXPECT_EQ(resolve_configured_path("folder", false), r.inst.root() / "Data" / "Fotky");
  // The argument is left out here, which means required. "Fotky" has no extension, so the message
  // uses the form with the key instead of the file name.
  const auto msg = abort_message([] { resolve_configured_path("folder"); });
  ASSERT_TRUE(msg);
  EXPECT_EQ(*msg, "❌ Nedokázal jsem najít cestu pro klíč 'folder'. Měla by být v: " +
                      (r.inst.root() / "Data" / "Fotky").string());
  // Once the folder exists the identical call succeeds, so the refusal above came from the missing
  // folder alone.
  fs::create_directories(r.inst.root() / "Data" / "Fotky");
  EXPECT_EQ(resolve_configured_path("folder"), r.inst.root() / "Data" / "Fotky");
  // "Technik" is an anchor and leads to the data root, whereas "Data" above is an ordinary name
  // under the installation root.
  EXPECT_EQ(resolve_path_key("file"), r.inst.default_data_root() / "Technik" / "sms.txt");
}

TEST(MissingPathMessage, FirstFormThatApplies) {
  const fs::path p = "/x/y/file.json";
  const fs::path folder = "/x/y/folder";
  // The forms are tried in order: a "scripts." key is named itself; otherwise a path with an
  // extension is called a file by its name; otherwise the key is named; without a key just the
  // path is left. The same file.json therefore gives two texts, depending on the key.
  EXPECT_EQ(missing_path_message(std::string("scripts.a"), p),
            "❌ Nedokázal jsem najít soubor pro klíč 'scripts.a'. Měl by být v: /x/y/file.json");
  EXPECT_EQ(missing_path_message(std::string("k"), p),
            "❌ Nedokázal jsem najít soubor 'file.json'. Měl by být v: /x/y/file.json");
  EXPECT_EQ(missing_path_message(std::string("k"), folder),
            "❌ Nedokázal jsem najít cestu pro klíč 'k'. Měla by být v: /x/y/folder");
  EXPECT_EQ(missing_path_message(std::nullopt, folder), "❌ Nedokázal jsem najít cestu: /x/y/folder");
}

TEST(MainConfigPath, RequiredUsesFileForm) {
  TestInstallation inst(test_support::bare_installation());
  const fs::path config = inst.default_data_root() / "Technik" / "config.json";
  // Without the argument the path comes back although the file is missing, as the abort in the
  // next check proves.
  EXPECT_EQ(get_main_config_path(), config);
  EXPECT_EQ(*abort_message([] { get_main_config_path(true); }),
            "❌ Nedokázal jsem najít soubor 'config.json'. Měl by být v: " + config.string());
  EXPECT_EQ(*abort_message([] { get_google_credentials_path(true); }),
            "❌ Nedokázal jsem najít soubor 'google_api_key.json'. Měl by být v: " +
                (inst.default_data_root() / "Technik" / "google_api_key.json").string());
}

TEST(ScriptDescriptors, FormsAndDerivedModules) {
  // A plain text is a source path and takes the script key as task id. Its module is derived when
  // it ends in .task, in any letter case: "./a//b/./c.task" gives a.b.c, while the path stays as
  // written. A .py path gives none. In objects an empty source_path gives way to source_path_dev,
  // which wins over path; a named module wins over a derived one, and module_name over module.
  struct Case {
    const char* descriptor;
    const char* source;
    const char* task_id;
    const char* module;
  } cases[] = {
      {R"("  _ours/Skripty/posilani_sms.task ")", "_ours/Skripty/posilani_sms.task", "key",
       "_ours.Skripty.posilani_sms"},
      {R"("_ours\\Skripty\\X.TASK")", "_ours\\Skripty\\X.TASK", "key", "_ours.Skripty.X"},
      {R"("./a//b/./c.task")", "./a//b/./c.task", "key", "a.b.c"},
      {R"("a/b/c.py")", "a/b/c.py", "key", ""},
      {R"({"task_id": "sms_denni", "source_path": "x.task"})", "x.task", "sms_denni", "x"},
      {R"({"source_path": "", "source_path_dev": " dev/y.task ", "path": "z.task"})", "dev/y.task", "key", "dev.y"},
      {R"({"path": "z.task", "module": "m"})", "z.task", "key", "m"},
      {R"({"task_id": "", "entry_module": " e.f "})", "", "key", "e.f"},
      {R"({"module_name": "mn", "module": "m"})", "", "key", "mn"},
  };
  for (const auto& c : cases) {
    // The key is passed with spaces around it, and the expected ids are "key", so it is trimmed as
    // well.
    const auto d = read_script_descriptor(Json::parse(c.descriptor), " key ");
    ASSERT_TRUE(d) << c.descriptor;
    EXPECT_EQ(d->source_path, c.source) << c.descriptor;
    EXPECT_EQ(d->task_id, c.task_id) << c.descriptor;
    EXPECT_EQ(d->entry_module, c.module) << c.descriptor;
  }
  // Other kinds give no descriptor instead of an abort; the caller words the message.
  for (const char* wrong : {"5", "[]", "true", "null"}) {
    EXPECT_FALSE(read_script_descriptor(Json::parse(wrong), "key")) << wrong;
  }
}

TEST(ScriptPaths, PlaceholderAndSourcePaths) {
  Registry r(R"({"scripts": {
      "posilani_sms": "_ours/Skripty/posilani_sms.task",
      "jen_id": {"task_id": "jen_id"},
      "dev": {"source_path_dev": "Skripty/dev.task"},
      "prazdny": {"task_id": "", "entry_module": ""},
      "a": {"b": "nested.task"}}})");
  // Scripts without a source file get a path in this folder, built from their task id.
  const fs::path embedded = r.inst.root() / "_embedded_tasks";
  EXPECT_EQ(resolve_script_path("posilani_sms"), r.inst.root() / "_ours" / "Skripty" / "posilani_sms.task");
  // The prefix is optional: both spellings lead to the same entry.
  EXPECT_EQ(resolve_script_path("scripts.posilani_sms"), resolve_script_path("posilani_sms"));
  EXPECT_EQ(resolve_script_path("jen_id"), embedded / "jen_id.task");
  EXPECT_EQ(resolve_script_path("dev"), r.inst.root() / "Skripty" / "dev.task");
  EXPECT_EQ(resolve_script_path("prazdny"), embedded / "prazdny.task");  // the script key is the task id
  // The rest of the key is looked up with dots too, so scripts can be grouped in nested objects.
  EXPECT_EQ(resolve_script_path("scripts.a.b"), r.inst.root() / "nested.task");
  // Without a task id the module gives the name, its dots replaced by underscores. When both are
  // blank a fixed name is used, so the result is a usable file name in either case.
  EXPECT_EQ(placeholder_script_path("", "_ours.Skripty.x"), embedded / "_ours_Skripty_x.task");
  EXPECT_EQ(placeholder_script_path("  ", ""), embedded / "embedded_task.task");
}

TEST(ScriptPaths, ScriptsMapMissingOrWrongType) {
  {
    // A missing map and one of the wrong kind have different messages. The blocks end one
    // installation before the next is set up.
    Registry r(R"({"x": "y"})");
    EXPECT_EQ(*abort_message([] { resolve_script_path("a"); }),
              "❌ V souboru 'cesty.json' chybí klíč 'scripts'." + r.suffix());
  }
  {
    Registry r(R"({"scripts": ["a"]})");
    EXPECT_EQ(*abort_message([] { resolve_script_path("a"); }),
              "❌ Klíč 'scripts' v souboru 'cesty.json' musí být objekt." + r.suffix());
  }
}

TEST(RegistryFile, BrokenFilesAbortWithTheirMessages) {
  struct Case {
    const char* content;
    // Compared as a beginning, because the parser's own explanation follows the bracket and its
    // wording is not fixed here.
    const char* head;
  } cases[] = {
      {"", "❌ Nepodařilo se načíst soubor 'cesty.json' ("},
      {"{not json", "❌ Nepodařilo se načíst soubor 'cesty.json' ("},
      {"\xEF\xBB\xBF{}", "❌ Nepodařilo se načíst soubor 'cesty.json' ("},
      {"{\"a\": \"\xC3\x28\"}", "❌ Nepodařilo se načíst soubor 'cesty.json' ("},
      {"[]", "❌ Soubor 'cesty.json' musí obsahovat JSON objekt. Očekávaný soubor: "},
  };
  for (const auto& c : cases) {
    Registry r(c.content);
    const auto msg = abort_message([] { resolve_configured_path("icon_file"); });
    ASSERT_TRUE(msg) << c.content;
    EXPECT_THAT(*msg, ::testing::StartsWith(c.head)) << c.content;
    EXPECT_THAT(*msg, HasSubstr(r.inst.registry_path().string()));
  }
}

TEST(OptionalPath, TextThenFallbackKeyThenArgumentError) {
  Registry r(R"({"server_path": "Server"})");
  EXPECT_EQ(resolve_optional_path(" Logs/x.txt "), r.inst.default_data_root() / "Logs" / "x.txt");
  // A blank text falls back to the key, which is then resolved like any configured one. The next
  // check uses log_file, a key that this registry does not contain but that has a built-in place.
  EXPECT_EQ(resolve_optional_path("", std::string("server_path")), r.inst.root() / "Server");
  EXPECT_EQ(resolve_optional_path("  ", std::string("log_file")), r.inst.default_data_root() / "Logs" / "log.txt");
  try {
    // With neither text nor key the caller made the mistake, not the installation, so this is an
    // exception to catch and not an abort.
    resolve_optional_path("", std::nullopt);
    FAIL() << "expected an argument error";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "Chybí cesta i fallback_key.");
  }
}

TEST(RegexConfig, MergedOverDefaults) {
  struct Case {
    const char* file;  // nullptr: no regex.json
    std::size_t label_patterns;
    const char* token;
    bool warning;
  } cases[] = {
      {nullptr, 3, R"(^\d{4}[AB]\d{4}$)", false},
      {R"({"sms_socket_token_pattern": "^X$"})", 3, "^X$", false},
      {R"({"sms_socket_label_patterns": []})", 0, R"(^\d{4}[AB]\d{4}$)", false},
      {"{broken", 3, R"(^\d{4}[AB]\d{4}$)", true},
      {"[1]", 3, R"(^\d{4}[AB]\d{4}$)", true},
  };
  for (const auto& c : cases) {
    Registry r(R"({"regex_config": "_ours/Config/regex.json"})");
    if (c.file) {
      r.inst.write("_ours/Config/regex.json", c.file);
    }
    ::testing::internal::CaptureStderr();
    const Json config = load_regex_config();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(config["sms_socket_label_patterns"].size(), c.label_patterns) << (c.file ? c.file : "none");
    EXPECT_EQ(config["sms_socket_token_pattern"], c.token);
    EXPECT_EQ(!err.empty(), c.warning) << err;
    if (c.warning) {
      EXPECT_THAT(err, HasSubstr("'regex.json'"));
      EXPECT_THAT(err, HasSubstr("Používám fallback."));
    }
  }
  EXPECT_THAT(default_regex_config()["sms_socket_label_patterns"][0].get<std::string>(),
              ::testing::StartsWith(R"((?i)\bQR\s*(?:zásuvky|zasuvky|socketu|socket)?)"));
}

TEST(RegexConfig, MissingKeyAborts) {
  // A missing regex.json is tolerated, but a registry that does not say where it should be is an
  // error.
  Registry r(R"({})");
  EXPECT_EQ(*abort_message([] { load_regex_config(); }),
            "❌ V souboru 'cesty.json' chybí klíč 'regex_config'." + r.suffix());
}

TEST(ShippedRegistry, EveryKeyResolvesAndEveryTaskHasAModule) {
  TestInstallation inst;  // with the shipped installation files
  const Json registry = load_paths_config();
  for (const char* key : {"launcher_config", "icon_file", "regex_config"}) {
    // Passing false returns the path even when nothing is there, so a missing file shows as a
    // failed check for that key and the loop goes on.
    EXPECT_TRUE(fs::is_regular_file(resolve_configured_path(key, false))) << key;
  }
  // These entries just have to be present; whether their targets exist is not checked.
  for (const char* key : {"main_config", "sms_template", "sms_socket_template", "forti_icon", "connect_text",
                          "vpn_icon", "count_file", "klienti_path", "server_path", "ui_material3_root"}) {
    EXPECT_TRUE(registry.contains(key)) << key;
  }
  EXPECT_EQ(registry["scripts_runtime_mode"], "embedded_in_exe");
  for (const char* id :
       {"posilani_sms", "kopirovat_data_na_server", "pripojit_k_vpn", "otevrit_slozky",
        "google_script_automatika_a_slozky", "vytvor_slozky_bez_noveho_mailu", "SouhrnMesicu", "automatizace"}) {
    const auto d = read_script_descriptor(registry["scripts"][id], id);
    ASSERT_TRUE(d) << id;
    // Holds whether the entry names its module or it is derived from a .task path, so renaming or
    // moving a script in the registry shows up here.
    EXPECT_EQ(d->entry_module, std::string("_ours.Skripty.") + id);
  }
}

TEST(RegistryReader, ParsesOncePerChangeOfTheFile) {
  Registry r(R"({"a": "x.txt", "scripts": {"t": "Skripty/t.task"}})");
  const auto first = read_registry();
  EXPECT_EQ(read_registry(), first) << "an unchanged file is not parsed again";
  EXPECT_EQ(first->tasks(), (std::vector<ScriptDescriptor>{{"Skripty/t.task", "t", "Skripty.t", true}}));

  // Rewritten in place within the same tick of the file clock: same size,
  // same file, same time.
  const auto written = fs::last_write_time(r.inst.registry_path());
  r.inst.write("_ours/Config/cesty.json", R"({"a": "y.txt", "scripts": {"t": "Skripty/u.task"}})");
  fs::last_write_time(r.inst.registry_path(), written);
  const auto second = read_registry();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->path_text("a"), "y.txt");
  EXPECT_EQ(resolve_configured_path("a", false), r.inst.root() / "y.txt");
  EXPECT_EQ(resolve_script_path("t"), r.inst.root() / "Skripty" / "u.task");
  EXPECT_EQ(first->path_text("a"), "x.txt") << "a snapshot handed out stays as it was";

  // Replaced by another file with the same bytes: nothing to parse again.
  const fs::path file = r.inst.registry_path();
  const fs::path other = file.parent_path() / "nova.json";
  test_support::write_file(other, R"({"a": "y.txt", "scripts": {"t": "Skripty/u.task"}})");
  fs::rename(other, file);
  EXPECT_EQ(read_registry(), second);

  // A broken file fails every time, and a repaired one is read again.
  r.inst.write("_ours/Config/cesty.json", "{");
  for (int i = 0; i < 2; ++i) {
    try {
      read_registry();
      FAIL() << "a broken file was answered";
    } catch (const RegistryError& e) {
      EXPECT_EQ(e.kind(), RegistryFailure::file_unreadable);
    }
  }
  r.inst.write("_ours/Config/cesty.json", R"({"a": "z.txt"})");
  EXPECT_EQ(read_registry()->path_text("a"), "z.txt");
}

TEST(RegistryReader, ARegistryOfAnotherInstallationIsItsOwn) {
  Registry first(R"({"a": "x.txt"})");
  const auto snapshot = read_registry();
  Registry second(R"({"a": "x.txt"})");  // the same bytes elsewhere
  EXPECT_NE(read_registry(), snapshot);
  EXPECT_EQ(read_registry()->file(), second.inst.registry_path());
}

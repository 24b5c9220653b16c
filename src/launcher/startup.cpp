#include "launcher/startup.h"

#include "launcher/launcher_items.h"
#include "runtime/child_process.h"
#include "runtime/launcher_logger.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/runtime_roots.h"
#include "runtime/task_mode.h"
#include "runtime/task_registry.h"
#include "runtime/text.h"
#include "ui_material3/kit_files.h"

#include "platform/platform.h"

#include <cstdio>
#include <optional>
#include <set>
#include <unordered_map>

namespace launcher {

namespace log = runtime::launcher_log;
using runtime::path_to_utf8;
using runtime::trim;

namespace {

// Marked noreturn so that functions with a return value, such as self_check_script_lookup, can end
// in a call to it without a return statement.
[[noreturn]] void invalid(const std::string& message) {
  throw StartupValidationError(message);
}

// The error_code overload returns false where the other one would throw, so a path that can't be
// queried, for example for lack of rights, is reported as missing like any absent file. A folder
// of that name doesn't count.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Accepts folders as well as files, unlike is_file.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string text_form_trimmed(const Json& object, const char* name) {
  return trim(member_text(object, name));
}

// The paths the task registry answers for (source and placeholder paths by
// Windows rules). Every script item without a file of its own asks, and the
// registry is read from cesty.json and built once for the whole check
// instead of once per item. Each path asked for is resolved once: its
// comparison form reads every folder on the way (a link look-up and a status
// each), and many items name the same task.
class KnownTaskPaths {
 public:
  bool contains(const fs::path& path) {
    if (!paths_) {
      paths_ = build();
    }
    const auto [answer, first] = answers_.try_emplace(path.native(), false);
    if (first) {
      answer->second = paths_->count(runtime::windows_normcase(runtime::expand_user(path))) > 0;
    }
    return answer->second;
  }

 private:
  static std::set<std::string> build() {
    std::set<std::string> paths;
    // A registry that cannot be built names no task; the self-check then
    // reports the missing script.
    try {
      const runtime::TaskRegistry registry = runtime::build_task_registry();
      // An item can resolve to either form: self_check_script_lookup returns the source path if
      // the descriptor has one and the placeholder path otherwise. Both are stored so that either
      // is recognized.
      for (const auto& entry : registry.entries()) {
        paths.insert(runtime::windows_normcase(entry.source_path));
        paths.insert(runtime::windows_normcase(runtime::placeholder_script_path(entry.task_id, entry.module_name)));
      }
    } catch (const std::exception&) {
      // Drops entries inserted before the exception, so the answer is never based on half a
      // registry. The empty set is still kept in paths_, and a failed build is not repeated for
      // the next item.
      paths.clear();
    }
    return paths;
  }

  std::optional<std::set<std::string>> paths_;
  std::unordered_map<fs::path::string_type, bool> answers_;
};

std::string join_keys(const std::vector<std::string>& keys) {
  return runtime::join(keys, ", ");
}

void check_kit(const runtime::RegistrySnapshot& registry) {
  const fs::path root = runtime::registry_key_path(registry, "ui_material3_root");
  log::log_step("[STARTUP] Kontroluji interní závislost 'ui_material3_root': " + path_to_utf8(root));
  if (!is_folder(root)) {
    invalid("❌ Chybí interní závislost 'ui_material3_root'. Očekávána zde: " + path_to_utf8(root));
  }
  const fs::path entry = root / std::string(ui_material3::KIT_PACKAGE_ENTRY_FILE);
  if (!is_file(entry)) {
    invalid("❌ Chybí interní package entry pro 'ui_material3_root'. Očekávána zde: " + path_to_utf8(entry));
  }
  for (const std::string_view module : ui_material3::KIT_REQUIRED_MODULES) {
    const std::string file = std::string(module) + std::string(ui_material3::KIT_FILE_EXTENSION);
    const fs::path path = root / file;
    if (!is_file(path)) {
      invalid("❌ Chybí interní UI soubor '" + file + "' pro 'ui_material3_root'. Očekáván zde: " + path_to_utf8(path));
    }
  }
  log::log_step("[STARTUP] OK interní UI závislosti: " + path_to_utf8(root));
}

void check_script_item(const runtime::RegistrySnapshot& registry, const std::string& label,
                       const std::string& reference, KnownTaskPaths& known_tasks) {
  fs::path target;
  try {
    target = runtime::registry_script_path(registry, reference, runtime::BlankTextDescriptor::resolved);
  } catch (const runtime::RegistryError& error) {
    invalid("❌ Neplatný odkaz skriptu pro položku '" + label + "'. " + error.what());
  }
  if (!is_file(target) && !known_tasks.contains(target)) {
    invalid("❌ Chybí skript pro položku '" + label + "'. Očekáván zde: " + path_to_utf8(target));
  }
  const std::string script_key = script_key_of_item_path(reference);
  for (const auto& [key, dependencies] : startup_script_shared_dependencies()) {
    if (key != script_key) {
      continue;
    }
    log::log_step("[STARTUP] Kontroluji sdílené závislosti skriptu '" + label + "': " + join_keys(dependencies));
    for (const std::string& dependency : dependencies) {
      const fs::path path = runtime::registry_key_path(registry, dependency);
      if (!is_file(path)) {
        invalid("❌ Chybí sdílená závislost '" + dependency + "' pro položku '" + label +
                "'. Očekávána zde: " + path_to_utf8(path));
      }
    }
    log::log_step("[STARTUP] OK sdílené závislosti skriptu '" + label + "'");
  }
  log::log_step("[STARTUP] OK položka '" + label + "': " + path_to_utf8(target));
}

void check_other_item(const runtime::RegistrySnapshot& registry, const std::string& label, const std::string& type,
                      const std::string& reference) {
  fs::path target;
  try {
    target = runtime::registry_key_path(registry, reference);
  } catch (const runtime::RegistryError& error) {
    invalid("❌ Neplatný odkaz souboru pro položku '" + label + "'. " + error.what());
  }
  if (type == "file") {
    if (!is_file(target)) {
      invalid("❌ Chybí povinný soubor pro položku '" + label + "'. Očekáván zde: " + path_to_utf8(target));
    }
  } else if (!path_exists(target)) {
    invalid("❌ Chybí cíl pro položku '" + label + "' typu '" + type + "'. Očekáván zde: " + path_to_utf8(target));
  }
  log::log_step("[STARTUP] OK položka '" + label + "': " + path_to_utf8(target));
}

void check_items(const runtime::RegistrySnapshot& registry, const Json& launcher_config,
                 const fs::path& launcher_config_path) {
  Json groups = launcher_config.contains("groups") ? launcher_config["groups"] : Json();
  if (groups.is_null()) {
    groups = Json::array();
  }
  if (!groups.is_array()) {
    invalid("❌ Soubor 'launcher_config.json' musí obsahovat pole 'groups'. Očekávaný soubor: " +
            path_to_utf8(launcher_config_path));
  }
  KnownTaskPaths known_tasks;
  int count = 0;
  int group_number = 0;
  for (const Json& group : groups) {
    ++group_number;
    if (!group.is_object()) {
      invalid("❌ Skupina č. " + std::to_string(group_number) + " v 'launcher_config.json' musí být objekt.");
    }
    const std::string raw_group_name = text_form_trimmed(group, "name");
    const std::string group_label = raw_group_name.empty() ? "Skupina " + std::to_string(group_number) : raw_group_name;
    Json items = group.contains("items") ? group["items"] : Json();
    if (items.is_null()) {
      items = Json::array();
    }
    if (!items.is_array()) {
      invalid("❌ Skupina '" + group_label + "' v 'launcher_config.json' musí obsahovat pole 'items'.");
    }
    int item_number = 0;
    for (const Json& item : items) {
      ++item_number;
      if (!item.is_object()) {
        invalid("❌ Položka č. " + std::to_string(item_number) + " ve skupině '" + group_label +
                "' v 'launcher_config.json' musí být objekt.");
      }
      std::string label = text_form_trimmed(item, "name");
      if (label.empty()) {
        label = (raw_group_name.empty() ? std::string("Skupina") : raw_group_name) + " / položka " +
                std::to_string(item_number);
      }
      std::string type = runtime::to_lower(text_form_trimmed(item, "type"));
      if (type.empty()) {
        type = "script";
      }
      const auto path_member = item.find("path");
      if (path_member == item.end() || !path_member->is_string() ||
          runtime::is_blank(path_member->get<std::string>())) {
        invalid("❌ Položka '" + label + "' nemá platný odkaz 'path' v 'launcher_config.json'.");
      }
      const std::string reference = trim(path_member->get<std::string>());
      log::log_step("[STARTUP] Kontroluji položku '" + label + "' (" + type + "): " + reference);
      if (type == "script") {
        check_script_item(registry, label, reference, known_tasks);
      } else {
        check_other_item(registry, label, type, reference);
      }
      ++count;
    }
  }
  log::log_step("[STARTUP] Ověřeno položek launcheru: " + std::to_string(count));
}

Json run_checks() {
  // Two lines an item: one opening of the log file for them all.
  const runtime::LogFileBatch batch;
  log::log_header("STARTUP SELF-CHECK");
  const fs::path registry_path = runtime::get_paths_config_path();
  log::log_step("[STARTUP] Kontroluji povinný soubor 'paths_config': " + path_to_utf8(registry_path));
  const auto registry = read_registry_for_check(registry_path);
  log::log_step("[STARTUP] OK 'paths_config': " + path_to_utf8(registry_path));

  for (const std::string& key : startup_required_file_keys()) {
    const fs::path path = runtime::registry_key_path(*registry, key);
    log::log_step("[STARTUP] Kontroluji povinný soubor '" + key + "': " + path_to_utf8(path));
    if (!is_file(path)) {
      invalid("❌ Chybí povinný soubor '" + key + "'. Očekáván zde: " + path_to_utf8(path));
    }
    log::log_step("[STARTUP] OK '" + key + "': " + path_to_utf8(path));
  }

  const fs::path launcher_config_path = runtime::registry_key_path(*registry, "launcher_config");
  log::log_step("[STARTUP] Načítám konfiguraci launcheru: " + path_to_utf8(launcher_config_path));
  const Json launcher_config =
      read_json_object_for_check(launcher_config_path, "launcher_config.json", "launcher_config");
  log::log_step("[STARTUP] OK konfigurace launcheru: " + path_to_utf8(launcher_config_path));

  check_kit(*registry);
  check_items(*registry, launcher_config, launcher_config_path);
  log::log_step("[STARTUP] Self-check dokončen.");
  return launcher_config;
}

}  // namespace

// The list is built on first use and lives until the program ends, so the returned reference stays
// valid.
const std::vector<std::string>& startup_required_file_keys() {
  static const std::vector<std::string> keys{"launcher_config", "main_config", "icon_file"};
  return keys;
}

// Keys are compared exactly, including case, with the result of script_key_of_item_path, so a new
// row needs the full "scripts." form. The values are registry keys for self_check_lookup, not file
// paths.
const std::vector<std::pair<std::string, std::vector<std::string>>>& startup_script_shared_dependencies() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> table{
      {"scripts.posilani_sms", {"sms_template", "sms_socket_template", "regex_config"}},
      {"scripts.pripojit_k_vpn", {"forti_icon", "connect_text", "vpn_icon"}},
      {"scripts.SouhrnMesicu", {"count_file"}},
  };
  return table;
}

Json read_json_object_for_check(const fs::path& path, std::string_view label, std::string_view missing_key) {
  if (!is_file(path)) {
    invalid("❌ Chybí povinný soubor '" + std::string(missing_key) + "'. Očekáván zde: " + path_to_utf8(path));
  }
  // The file is there, so the read fails only as unreadable or as no object.
  return *runtime::read_json_object_file(path, std::string(label), true);
}

std::shared_ptr<const runtime::RegistrySnapshot> read_registry_for_check(const fs::path& registry_path) {
  if (!is_file(registry_path)) {
    invalid("❌ Chybí povinný soubor 'paths_config'. Očekáván zde: " + path_to_utf8(registry_path));
  }
  return runtime::read_registry();
}

std::string script_key_of_item_path(std::string_view path) {
  return runtime::script_member_key(path);
}

std::optional<std::string> run_startup_self_check() {
  try {
    run_checks();
  } catch (const std::exception& error) {
    // A finding of the check or a registry failure: either stops the start
    // with its own text.
    return std::string(error.what());
  }
  return std::nullopt;
}

Json startup_self_check() {
  try {
    return run_checks();
  } catch (const std::exception& error) {
    fail_startup(error.what());
  }
}

bool launch_setup_wizard_if_main_config_missing() {
  const fs::path registry_path = runtime::get_paths_config_path();
  if (!is_file(registry_path)) {
    return false;
  }
  fs::path main_config;
  try {
    main_config = runtime::registry_key_path(*read_registry_for_check(registry_path), "main_config");
  } catch (const std::exception&) {
    return false;
  }
  if (path_exists(main_config)) {
    return false;
  }
  log::log_warn("[STARTUP] Chybí hlavní config -> spouštím setup wizard: " +
                path_to_utf8(runtime::first_run_setup_wizard_path()));
  return launch_setup_wizard();
}

// Returns true or doesn't return: both failures go through fail_startup. As with script items, a
// wizard known to the task registry is accepted without a file, and the registry is consulted only
// if the file is absent.
bool launch_setup_wizard() {
  const fs::path wizard = runtime::first_run_setup_wizard_path();
  if (!is_file(wizard) && !KnownTaskPaths().contains(wizard)) {
    fail_startup("❌ Chybí first-run setup wizard. Očekáván zde: " + path_to_utf8(wizard));
  }
  try {
    const runtime::ChildCommand command = runtime::build_child_run_command(wizard, true);
    runtime::start_outliving_process(command.args, command.program, true);
  } catch (const std::exception& error) {
    fail_startup("❌ Nepodařilo se spustit setup wizard (" + path_to_utf8(wizard) + "): " + error.what());
  }
  return true;
}

// Logging and the box are each wrapped in a catch-all so that a failure in one of them can't stop
// the other outputs or replace the final StartupAborted. That type doesn't derive from
// std::exception, so handlers for std::exception let it through to the entry point.
void fail_startup(const std::string& message) {
  try {
    log::log_err(message);
  } catch (...) {
  }
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  // Flushed before the box is attempted, so the text is already on standard error while the box
  // waits or if showing it fails.
  std::fflush(stderr);
  try {
    show_startup_error_box(message);
  } catch (...) {
  }
  throw StartupAborted{1};
}

}  // namespace launcher

#include "runtime/path_registry.h"

#include "platform/platform.h"
#include "runtime/errors.h"

namespace runtime {

namespace {

const Json& default_regex_config_value() {
  static const Json value = [] {
    Json config = Json::object();
    config["sms_socket_label_patterns"] = Json::array({
        R"re((?i)\bQR\s*(?:zásuvky|zasuvky|socketu|socket)?\s*[:#-]?\s*((?:\d{4}[AB]\d{4})|(?:(?=[A-Z0-9]{6,12}\b)(?=[A-Z0-9]*[A-Z])(?=[A-Z0-9]*\d)[A-Z0-9]{6,12}))\b)re",
        R"re((?i)\b(?:socket|zásuvk[ay]?|zasuvk[ay]?)(?:\s+č(?:íslo)?\.?)?\s*[:#-]\s*((?:\d{4}[AB]\d{4})|(?:(?=[A-Z0-9]{6,12}\b)(?=[A-Z0-9]*[A-Z])(?=[A-Z0-9]*\d)[A-Z0-9]{6,12}))\b)re",
        R"re((?i)\bk[oó]d(?:\s+(?:socketu|zásuvk[ay]?|zasuvk[ay]?))?\s*[:#-]\s*((?:\d{4}[AB]\d{4})|(?:(?=[A-Z0-9]{6,12}\b)(?=[A-Z0-9]*[A-Z])(?=[A-Z0-9]*\d)[A-Z0-9]{6,12}))\b)re",
    });
    config["sms_socket_token_pattern"] = R"re(^\d{4}[AB]\d{4}$)re";
    return config;
  }();
  return value;
}

std::string registry_path_text() {
  return path_to_utf8(get_paths_config_path());
}

[[noreturn]] void registry_abort(const std::string& head) {
  throw RegistryError(head + " Očekávaný soubor: " + registry_path_text());
}

// Components of a registry path text: backslashes are separators too, empty
// components and "." vanish, ".." stays.
std::vector<std::string> path_components(std::string_view text) {
  std::vector<std::string> parts;
  for (auto& piece : split(replace_all(std::string(text), "\\", "/"), '/')) {
    if (!piece.empty() && piece != ".") {
      parts.push_back(std::move(piece));
    }
  }
  return parts;
}

fs::path join_components(fs::path base, const std::vector<std::string>& parts, std::size_t from) {
  for (std::size_t i = from; i < parts.size(); ++i) {
    base /= path_from_utf8(parts[i]);
  }
  return base;
}

std::optional<fs::path> special_key_path(std::string_view key) {
  if (key == "main_config") {
    return get_technik_root() / "config.json";
  }
  if (key == "google_credentials") {
    return get_technik_root() / "google_api_key.json";
  }
  if (key == "log_file") {
    return get_logs_root() / "log.txt";
  }
  return std::nullopt;
}

std::string first_non_empty_member(const Json& object, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
      continue;
    }
    const std::string text = trim(json_text_form(*found));
    if (!text.empty()) {
      return text;
    }
  }
  return {};
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void require_existing(const std::optional<std::string>& key, const fs::path& path) {
  if (!path_exists(path)) {
    throw RegistryError(missing_path_message(key, path));
  }
}

}  // namespace

const Json& default_regex_config() {
  static const Json defaults = default_regex_config_value();
  return defaults;
}

fs::path resolve_relative_path(std::string_view path) {
  const fs::path expanded = expand_user(path_from_utf8(path));
  if (expanded.is_absolute()) {
    return expanded;
  }
  std::string text = replace_all(path_to_utf8(expanded), "\\", "/");
  if (starts_with(text, "./")) {
    text.erase(0, 2);
  }
  const std::vector<std::string> parts = path_components(text);
  if (parts.empty()) {
    return get_runtime_root();
  }
  const std::string anchor = to_lower(parts.front());
  if (anchor == "technik") {
    return join_components(get_technik_root(), parts, 1);
  }
  if (anchor == "klienti") {
    return join_components(get_klienti_root(), parts, 1);
  }
  if (anchor == "logs") {
    return join_components(get_logs_root(), parts, 1);
  }
  return join_components(get_runtime_root(), parts, 0);
}

fs::path get_paths_config_path() {
  return resolve_relative_path("_ours/Config/cesty.json");
}

Json load_paths_config() {
  return *read_json_object_file(get_paths_config_path(), "cesty.json", true);
}

const Json* lookup_nested(const Json& root, std::string_view key) {
  const Json* current = &root;
  bool any_piece = false;
  for (const auto& piece : split(key, '.')) {
    if (piece.empty()) {
      continue;
    }
    any_piece = true;
    if (!current->is_object()) {
      return nullptr;
    }
    const auto found = current->find(piece);
    if (found == current->end()) {
      return nullptr;
    }
    current = &*found;
  }
  return any_piece ? current : nullptr;
}

std::string missing_path_message(const std::optional<std::string>& key, const fs::path& path) {
  const std::string shown = path_to_utf8(path);
  if (key && starts_with(*key, "scripts.")) {
    return "❌ Nedokázal jsem najít soubor pro klíč '" + *key + "'. Měl by být v: " + shown;
  }
  if (!path.extension().empty()) {
    return "❌ Nedokázal jsem najít soubor '" + path_to_utf8(path.filename()) + "'. Měl by být v: " + shown;
  }
  if (key && !key->empty()) {
    return "❌ Nedokázal jsem najít cestu pro klíč '" + *key + "'. Měla by být v: " + shown;
  }
  return "❌ Nedokázal jsem najít cestu: " + shown;
}

fs::path resolve_configured_path(std::string_view raw_key, bool required) {
  const std::string key = trim(raw_key);
  fs::path resolved;
  if (auto special = special_key_path(key)) {
    resolved = *special;
  } else {
    const Json registry = load_paths_config();
    if (key.empty()) {
      registry_abort("❌ Chybí klíč cesty.");
    }
    const Json* value = lookup_nested(registry, key);
    if (value == nullptr) {
      registry_abort("❌ V souboru 'cesty.json' chybí klíč '" + key + "'.");
    }
    if (!value->is_string() || is_blank(value->get<std::string>())) {
      registry_abort("❌ Klíč '" + key + "' v souboru 'cesty.json' musí být neprázdný text.");
    }
    resolved = resolve_relative_path(trim(value->get<std::string>()));
  }
  if (required) {
    require_existing(key, resolved);
  }
  return resolved;
}

fs::path resolve_path_reference(std::string_view reference, bool required) {
  if (is_blank(reference)) {
    registry_abort("❌ Chybí odkaz na cestu.");
  }
  return resolve_configured_path(reference, required);
}

std::optional<ScriptDescriptor> read_script_descriptor(const Json& value, std::string_view script_key) {
  if (value.is_string()) {
    const std::string source = trim(value.get<std::string>());
    return ScriptDescriptor{source, trim(script_key), derive_entry_module(source)};
  }
  if (!value.is_object()) {
    return std::nullopt;
  }
  ScriptDescriptor d;
  d.source_path = first_non_empty_member(value, {"source_path", "source_path_dev", "path"});
  d.task_id = first_non_empty_member(value, {"task_id"});
  if (d.task_id.empty()) {
    d.task_id = trim(script_key);
  }
  d.entry_module = first_non_empty_member(value, {"entry_module", "module_name", "module"});
  if (d.entry_module.empty()) {
    d.entry_module = derive_entry_module(d.source_path);
  }
  return d;
}

std::string derive_entry_module(std::string_view source_path) {
  std::vector<std::string> parts = path_components(trim(source_path));
  if (parts.empty() || !ends_with_ignoring_case(parts.back(), SCRIPT_FILE_EXTENSION)) {
    return {};
  }
  parts.back().resize(parts.back().size() - SCRIPT_FILE_EXTENSION.size());
  return join(parts, ".");
}

fs::path placeholder_script_path(std::string_view task_id, std::string_view module_name) {
  std::string name = trim(task_id);
  if (name.empty()) {
    name = replace_all(trim(module_name), ".", "_");
  }
  if (name.empty()) {
    name = "embedded_task";
  }
  return get_runtime_root() / "_embedded_tasks" / path_from_utf8(name + std::string(SCRIPT_FILE_EXTENSION));
}

fs::path resolve_script_path(std::string_view raw_key, bool /*required*/) {
  const std::string script_key = trim(raw_key);
  if (script_key.empty()) {
    registry_abort("❌ Chybí klíč skriptu.");
  }
  const Json registry = load_paths_config();
  const auto scripts = registry.find("scripts");
  if (scripts == registry.end()) {
    registry_abort("❌ V souboru 'cesty.json' chybí klíč 'scripts'.");
  }
  if (!scripts->is_object()) {
    registry_abort("❌ Klíč 'scripts' v souboru 'cesty.json' musí být objekt.");
  }
  std::string key;
  std::string script_name;
  if (starts_with(script_key, "scripts.")) {
    key = script_key;
    script_name = script_key.substr(std::string_view("scripts.").size());
  } else {
    key = "scripts." + script_key;
    script_name = script_key;
  }
  const Json* value = lookup_nested(registry, key);
  if (value == nullptr) {
    registry_abort("❌ V souboru 'cesty.json' chybí klíč '" + key + "'.");
  }
  const auto descriptor = read_script_descriptor(*value, script_name);
  if (!descriptor) {
    registry_abort("❌ Klíč 'scripts." + script_name + "' v souboru 'cesty.json' musí být text nebo objekt.");
  }
  if (!descriptor->source_path.empty()) {
    return resolve_relative_path(descriptor->source_path);
  }
  if (!descriptor->task_id.empty() || !descriptor->entry_module.empty()) {
    return placeholder_script_path(descriptor->task_id, descriptor->entry_module);
  }
  registry_abort("❌ Klíč '" + key + "' v souboru 'cesty.json' neobsahuje source_path ani task_id.");
}

fs::path resolve_optional_path(std::string_view path_value, const std::optional<std::string>& fallback_key) {
  if (!is_blank(path_value)) {
    return resolve_relative_path(trim(path_value));
  }
  if (fallback_key && !is_blank(*fallback_key)) {
    return resolve_configured_path(*fallback_key, false);
  }
  throw ArgumentError("Chybí cesta i fallback_key.");
}

Json load_regex_config() {
  const fs::path path = resolve_configured_path("regex_config", false);
  const auto loaded = read_json_object_file(path, "regex.json", false);
  return deep_merge(default_regex_config(), loaded ? *loaded : Json::object());
}

fs::path get_main_config_path(bool required) {
  const fs::path path = get_technik_root() / "config.json";
  if (required) {
    require_existing(std::string("main_config"), path);
  }
  return path;
}

fs::path get_google_credentials_path(bool required) {
  const fs::path path = get_technik_root() / "google_api_key.json";
  if (required) {
    require_existing(std::string("google_credentials"), path);
  }
  return path;
}

fs::path resolve_path_key(std::string_view key, bool must_exist) {
  return resolve_configured_path(key, must_exist);
}
fs::path icon_file_path(std::string_view name, const fs::path& /*base_dir*/, bool required) {
  return resolve_path_reference(name, required);
}

}  // namespace runtime

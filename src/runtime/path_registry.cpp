#include "runtime/path_registry.h"

#include "platform/platform.h"
#include "runtime/errors.h"

namespace runtime {

namespace {

const Json& default_regex_config_value() {
  static const Json value = [] {
    Json config = Json::object();
    // Each label pattern captures the code as group 1: four digits, A or B and four digits, such
    // as 1234A5678, or 6 to 12 letters and digits with at least one of both, so a plain word or
    // number is passed over. After "QR" the separator is optional; the other two patterns insist
    // on a colon, # or hyphen.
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

// Starts at index from: 1 skips an anchor that a root has already replaced, 0 keeps every part.
fs::path join_components(fs::path base, const std::vector<std::string>& parts, std::size_t from) {
  for (std::size_t i = from; i < parts.size(); ++i) {
    base /= path_from_utf8(parts[i]);
  }
  return base;
}

// The match is exact and case-sensitive, so the key must arrive trimmed.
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

bool path_exists(const fs::path& path) {
  // With the error_code overload a file system error is not thrown; the caller just gets a yes or
  // no.
  std::error_code ec;
  return fs::exists(path, ec);
}

void require_existing(const std::string& key, const fs::path& path) {
  if (!path_exists(path)) {
    throw registry_error(RegistryFailure::path_missing, path, key);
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
  const std::vector<std::string> parts = registry_path_components(text);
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
  return read_registry()->document();
}

fs::path registry_key_path(const RegistrySnapshot& registry, std::string_view key) {
  return resolve_relative_path(registry.path_text(key));
}

fs::path resolve_configured_path(std::string_view raw_key, bool required) {
  const std::string key = trim(raw_key);
  fs::path resolved;
  if (auto special = special_key_path(key)) {
    resolved = *special;
  } else {
    const auto registry = read_registry();
    if (key.empty()) {
      throw registry_error(RegistryFailure::blank_key, registry->file());
    }
    resolved = registry_key_path(*registry, key);
  }
  if (required) {
    require_existing(key, resolved);
  }
  return resolved;
}

fs::path resolve_path_reference(std::string_view reference, bool required) {
  if (is_blank(reference)) {
    throw registry_error(RegistryFailure::blank_reference, get_paths_config_path());
  }
  return resolve_configured_path(reference, required);
}

// Falls back from the task id to the module name and then to a fixed name. Dots in the module name
// become underscores, so "a.b" gives a_b.task. Only the path is built; nothing is created on disk.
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

fs::path script_descriptor_path(const ScriptDescriptor& descriptor, BlankTextDescriptor blank_text,
                                std::string_view key) {
  if (!descriptor.source_path.empty() || (descriptor.text_form && blank_text == BlankTextDescriptor::resolved)) {
    return resolve_relative_path(descriptor.source_path);
  }
  if (!descriptor.task_id.empty() || !descriptor.entry_module.empty()) {
    return placeholder_script_path(descriptor.task_id, descriptor.entry_module);
  }
  throw registry_error(RegistryFailure::descriptor_empty, get_paths_config_path(), key);
}

fs::path registry_script_path(const RegistrySnapshot& registry, std::string_view script_key,
                              BlankTextDescriptor blank_text) {
  return script_descriptor_path(registry.script(script_key), blank_text, script_member_key(trim(script_key)));
}

fs::path resolve_script_path(std::string_view raw_key, bool /*required*/) {
  if (is_blank(raw_key)) {
    throw registry_error(RegistryFailure::blank_script_key, get_paths_config_path());
  }
  return registry_script_path(*read_registry(), raw_key, BlankTextDescriptor::placeholder);
}

// A non-blank path text wins and the fallback key is then not looked up. Neither way checks that
// the path exists.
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
    require_existing("main_config", path);
  }
  return path;
}

fs::path get_google_credentials_path(bool required) {
  const fs::path path = get_technik_root() / "google_api_key.json";
  if (required) {
    require_existing("google_credentials", path);
  }
  return path;
}

fs::path resolve_path_key(std::string_view key, bool must_exist) {
  return resolve_configured_path(key, must_exist);
}
// The name is looked up as a registry key, so passing a bare icon file name works only if the
// registry has such a key.
fs::path icon_file_path(std::string_view name, const fs::path& /*base_dir*/, bool required) {
  return resolve_path_reference(name, required);
}

}  // namespace runtime

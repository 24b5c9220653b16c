#include "runtime/registry_reader.h"

#include "platform/share_files.h"
#include "runtime/path_registry.h"

#include <chrono>
#include <mutex>

namespace runtime {

namespace {

std::string in_registry(const std::string& head, const fs::path& file) {
  return head + " Očekávaný soubor: " + path_to_utf8(file);
}

std::string failure_text(RegistryFailure kind, const fs::path& file, const std::string& subject,
                         std::string_view detail) {
  const std::string shown = path_to_utf8(file);
  switch (kind) {
    case RegistryFailure::file_missing:
      return "❌ Nedokázal jsem najít soubor '" + subject + "'. Měl by být v: " + shown;
    case RegistryFailure::file_unreadable:
      return "❌ Nepodařilo se načíst soubor '" + subject + "' (" + shown + "): " + std::string(detail);
    case RegistryFailure::file_not_object:
      return "❌ Soubor '" + subject + "' musí obsahovat JSON objekt. Očekávaný soubor: " + shown;
    case RegistryFailure::path_missing:
      return missing_path_message(subject.empty() ? std::nullopt : std::optional<std::string>(subject), file);
    case RegistryFailure::blank_key:
      return in_registry("❌ Chybí klíč cesty.", file);
    case RegistryFailure::blank_reference:
      return in_registry("❌ Chybí odkaz na cestu.", file);
    case RegistryFailure::blank_script_key:
      return in_registry("❌ Chybí klíč skriptu.", file);
    case RegistryFailure::key_missing:
      return in_registry("❌ V souboru 'cesty.json' chybí klíč '" + subject + "'.", file);
    case RegistryFailure::key_not_text:
      return in_registry("❌ Klíč '" + subject + "' v souboru 'cesty.json' musí být neprázdný text.", file);
    case RegistryFailure::scripts_not_object:
      return in_registry("❌ Klíč 'scripts' v souboru 'cesty.json' musí být objekt.", file);
    case RegistryFailure::descriptor_invalid:
      return in_registry("❌ Klíč '" + subject + "' v souboru 'cesty.json' musí být text nebo objekt.", file);
    case RegistryFailure::descriptor_empty:
      return in_registry("❌ Klíč '" + subject + "' v souboru 'cesty.json' neobsahuje source_path ani task_id.", file);
  }
  return {};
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

// What identifies one state of the file without reading it.
struct FileStamp {
  fs::path file;
  std::optional<platform::FileIdentity> identity;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A file written again within the clock tick of its last change keeps its
// stamp; a stamp is trusted only once its file had been unchanged for this
// long when it was read (the coarsest file times, FAT's, tick in 2 s).
constexpr std::int64_t SETTLED_NS = 2'000'000'000;

struct Cache {
  std::mutex mutex;
  FileStamp stamp;
  std::int64_t read_at_ns = 0;
  std::string bytes;
  std::shared_ptr<const RegistrySnapshot> snapshot;
};

std::shared_ptr<const RegistrySnapshot> parse_registry(const fs::path& file, const std::string& bytes) {
  Json document;
  try {
    document = parse_json_text(bytes);
  } catch (const JsonParseError& e) {
    throw registry_error(RegistryFailure::file_unreadable, file, "cesty.json", e.what());
  }
  if (!document.is_object()) {
    throw registry_error(RegistryFailure::file_not_object, file, "cesty.json");
  }
  return std::make_shared<const RegistrySnapshot>(file, std::move(document));
}

}  // namespace

RegistryError registry_error(RegistryFailure kind, const fs::path& file, std::string_view subject,
                             std::string_view detail) {
  return RegistryError(kind, failure_text(kind, file, std::string(subject), detail));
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

std::optional<ScriptDescriptor> read_script_descriptor(const Json& value, std::string_view script_key) {
  if (value.is_string()) {
    const std::string source = trim(value.get<std::string>());
    return ScriptDescriptor{source, trim(script_key), derive_entry_module(source), true};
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

std::vector<std::string> registry_path_components(std::string_view text) {
  std::vector<std::string> parts;
  for (auto& piece : split(replace_all(std::string(text), "\\", "/"), '/')) {
    if (!piece.empty() && piece != ".") {
      parts.push_back(std::move(piece));
    }
  }
  return parts;
}

std::string derive_entry_module(std::string_view source_path) {
  std::vector<std::string> parts = registry_path_components(trim(source_path));
  if (parts.empty() || !ends_with_ignoring_case(parts.back(), SCRIPT_FILE_EXTENSION)) {
    return {};
  }
  parts.back().resize(parts.back().size() - SCRIPT_FILE_EXTENSION.size());
  return join(parts, ".");
}

std::string script_member_key(std::string_view script_key) {
  const std::string text(script_key);
  return starts_with(text, "scripts.") ? text : "scripts." + text;
}

RegistrySnapshot::RegistrySnapshot(fs::path file, Json document)
    : file_(std::move(file)), document_(std::move(document)) {
  const auto scripts = document_.find("scripts");
  if (scripts == document_.end() || !scripts->is_object()) {
    return;
  }
  for (auto it = scripts->begin(); it != scripts->end(); ++it) {
    const std::string id = trim(it.key());
    if (id.empty() || it.value().is_null()) {
      continue;
    }
    auto descriptor = read_script_descriptor(it.value(), id);
    if (!descriptor) {
      tasks_error_ = registry_error(RegistryFailure::descriptor_invalid, file_, "scripts." + id);
      tasks_.clear();
      return;
    }
    tasks_.push_back(std::move(*descriptor));
  }
}

std::string RegistrySnapshot::path_text(std::string_view raw_key) const {
  const std::string key = trim(raw_key);
  const Json* value = lookup_nested(document_, key);
  if (value == nullptr) {
    throw registry_error(RegistryFailure::key_missing, file_, key);
  }
  if (!value->is_string() || is_blank(value->get<std::string>())) {
    throw registry_error(RegistryFailure::key_not_text, file_, key);
  }
  return trim(value->get<std::string>());
}

ScriptDescriptor RegistrySnapshot::script(std::string_view script_key) const {
  const std::string given = trim(script_key);
  if (given.empty()) {
    throw registry_error(RegistryFailure::blank_script_key, file_);
  }
  const auto scripts = document_.find("scripts");
  if (scripts == document_.end()) {
    throw registry_error(RegistryFailure::key_missing, file_, "scripts");
  }
  if (!scripts->is_object()) {
    throw registry_error(RegistryFailure::scripts_not_object, file_);
  }
  const std::string key = script_member_key(given);
  const Json* value = lookup_nested(document_, key);
  if (value == nullptr) {
    throw registry_error(RegistryFailure::key_missing, file_, key);
  }
  auto descriptor = read_script_descriptor(*value, key.substr(std::string_view("scripts.").size()));
  if (!descriptor) {
    throw registry_error(RegistryFailure::descriptor_invalid, file_, key);
  }
  return std::move(*descriptor);
}

const std::vector<ScriptDescriptor>& RegistrySnapshot::tasks() const {
  if (tasks_error_) {
    throw *tasks_error_;
  }
  return tasks_;
}

std::shared_ptr<const RegistrySnapshot> read_registry() {
  const fs::path file = get_paths_config_path();
  FileStamp stamp{file, platform::file_identity(file), 0, 0};
  if (const auto facts = platform::regular_file_facts(file)) {
    stamp.size = facts->size;
    stamp.modified_ns = facts->modified_ns;
  } else {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
      throw registry_error(RegistryFailure::file_missing, file, "cesty.json");
    }
  }
  static Cache cache;
  std::lock_guard lock(cache.mutex);
  if (cache.snapshot && cache.stamp == stamp && cache.read_at_ns - stamp.modified_ns >= SETTLED_NS) {
    return cache.snapshot;
  }
  const std::int64_t read_at = now_ns();
  std::string bytes;
  try {
    bytes = read_file_bytes(file);
  } catch (const std::runtime_error& e) {
    throw registry_error(RegistryFailure::file_unreadable, file, "cesty.json", e.what());
  }
  if (!cache.snapshot || cache.stamp.file != file || cache.bytes != bytes) {
    cache.snapshot = parse_registry(file, bytes);
    cache.bytes = std::move(bytes);
  }
  cache.stamp = stamp;
  cache.read_at_ns = read_at;
  return cache.snapshot;
}

}  // namespace runtime

#include "runtime/runtime_roots.h"

#include "platform/platform.h"
#include "runtime/json_file.h"
#include "runtime/json_members.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

namespace runtime {

namespace {

struct RuntimeIdentity {
  fs::path root;
  fs::path executable;
};

std::mutex& identity_mutex() {
  static std::mutex m;
  return m;
}

struct StandIn {
  std::uint64_t id;
  RuntimeIdentity identity;
};

// The live RuntimeIdentityScope objects, oldest first.
std::vector<StandIn>& stand_ins() {
  static std::vector<StandIn> list;
  return list;
}

std::atomic<std::uint64_t> identity_generation{0};

const RuntimeIdentity& process_identity() {
  static const RuntimeIdentity identity = [] {
    const fs::path exe = path_from_utf8(platform::executable_path());
    return RuntimeIdentity{exe.parent_path(), exe};
  }();
  return identity;
}

RuntimeIdentity current_identity() {
  {
    std::lock_guard lock(identity_mutex());
    if (!stand_ins().empty()) {
      return stand_ins().back().identity;
    }
  }
  return process_identity();
}

std::string trimmed_env(const char* name) {
  const auto value = platform::get_env(name);
  return value ? trim(*value) : std::string();
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string label_from_candidate(const std::string& candidate) {
  std::vector<std::string> kept;
  // Whole words are dropped after folding to upper case: "Tarvo Launcher Beta" leaves "BETA",
  // plain "Tarvo Launcher" leaves nothing, and "TarvoLauncher" stays as one word.
  for (const auto& word : split(sanitize_variant_text(candidate), ' ')) {
    if (!word.empty() && word != "TARVO" && word != "LAUNCHER") {
      kept.push_back(word);
    }
  }
  return join(kept, " ");
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string utc_timestamp_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::tm utc = platform::utc_time(now);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

// The data root named by the pointer file: absolute as it is, relative below
// the runtime root.
fs::path pointer_target(const std::string& text) {
  const fs::path expanded = expand_user(path_from_utf8(text));
  if (expanded.is_absolute()) {
    return expanded;
  }
  return resolve_path(get_runtime_root() / expanded);
}

// A pointer wins even if the folder below it does not exist yet. Otherwise a folder beside the
// executable is used if present, and allow_default only decides where an absent one is placed.
// Each name is tested by itself.
fs::path data_subfolder(const char* name, bool allow_default) {
  if (const auto root = load_data_root_config()) {
    return *root / name;
  }
  const fs::path beside = get_runtime_root() / name;
  if (path_exists(beside)) {
    return beside;
  }
  if (allow_default) {
    return get_default_data_root() / name;
  }
  return beside;
}

}  // namespace

fs::path get_runtime_root() {
  return current_identity().root;
}
fs::path main_dir() {
  return get_runtime_root();
}
fs::path get_runtime_executable_path() {
  return current_identity().executable;
}

// Folds a text to upper-case ASCII words joined by single spaces; " Žlutá_verze-2 " becomes "ZLUTA
// VERZE 2". A text without ASCII letters or digits after decomposition gives empty text.
std::string sanitize_variant_text(std::string_view text) {
  const std::string trimmed = trim(text);
  if (trimmed.empty()) {
    return {};
  }
  // Must come before the filter below: a precomposed "á" is a single non-ASCII character and would
  // vanish whole.
  const std::string decomposed = nfkd(trimmed);
  std::vector<std::string> words;
  std::string word;
  for (const char c : decomposed) {
    // Skipping such a byte does not end the word, while an ASCII separator does, so an accent
    // inside a word leaves it in one piece.
    if ((static_cast<unsigned char>(c) & 0x80) != 0) {
      continue;  // non-ASCII vanishes, so "á" leaves its "a" behind
    }
    if (is_ascii_alnum(c)) {
      word.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word.
      word.clear();
    }
  }
  if (!word.empty()) {
    words.push_back(std::move(word));
  }
  return join(words, " ");
}

// The environment variable comes first, and its words are kept even if they are TARVO or LAUNCHER;
// a value that folds to nothing is ignored. Next come the folder name and then the executable's
// stem. The label is part of the storage folder and default data root names, so a changed label
// points to different folders.
std::string get_runtime_variant_label() {
  if (const auto env = platform::get_env("TARVO_LAUNCHER_VARIANT")) {
    const std::string label = sanitize_variant_text(*env);
    if (!label.empty()) {
      return label;
    }
  }
  const RuntimeIdentity id = current_identity();
  for (const std::string& candidate : {path_to_utf8(id.root.filename()), path_to_utf8(id.executable.stem())}) {
    const std::string label = label_from_candidate(candidate);
    if (!label.empty()) {
      return label;
    }
  }
  return {};
}

std::string get_runtime_storage_name() {
  const std::string variant = get_runtime_variant_label();
  return variant.empty() ? "Tarvo Launcher" : "Tarvo Launcher " + variant;
}

fs::path get_system_drive_root() {
  std::string drive = trimmed_env("SystemDrive");
  if (drive.empty()) {
#ifdef _WIN32
    drive = "C:";
#else
    drive = platform::home_dir();
#endif
  }
  const char sep = platform::path_separator();
  // On Windows "C:" alone means the current folder of that drive; the separator makes it the root.
  if (drive.back() != sep) {
    drive.push_back(sep);
  }
  return path_from_utf8(drive);
}

fs::path get_local_app_data_dir() {
  // Read on every platform, so where it is set it also goes before XDG_DATA_HOME.
  const std::string value = trimmed_env("LOCALAPPDATA");
  if (!value.empty()) {
    return expand_user(path_from_utf8(value));
  }
#ifdef _WIN32
  return path_from_utf8(platform::home_dir()) / "AppData" / "Local";
#else
  const std::string xdg = trimmed_env("XDG_DATA_HOME");
  if (!xdg.empty()) {
    return expand_user(path_from_utf8(xdg));
  }
  return path_from_utf8(platform::home_dir()) / ".local" / "share";
#endif
}

fs::path get_default_data_root() {
  const std::string variant = get_runtime_variant_label();
  const std::string name = variant.empty() ? "Tarvo Launcher Data" : "Tarvo Launcher Data " + variant;
  return get_system_drive_root() / path_from_utf8(name);
}

fs::path get_user_runtime_root() {
  return get_local_app_data_dir() / path_from_utf8(get_runtime_storage_name());
}
fs::path get_runtime_state_root() {
  return get_user_runtime_root() / "runtime";
}
fs::path get_temp_root() {
  return get_user_runtime_root() / "temp";
}
fs::path get_update_status_file_path() {
  return get_runtime_state_root() / "update-status.json";
}
fs::path get_update_helper_log_path() {
  return get_runtime_state_root() / "update-helper.log";
}
fs::path get_migration_status_file_path() {
  return get_runtime_state_root() / "migration-status.json";
}
fs::path get_data_root_config_path() {
  return get_runtime_state_root() / "data-root.json";
}

// Folders that already exist are accepted, so this can be repeated; a folder that cannot be
// created throws.
fs::path ensure_user_runtime_layout() {
  const fs::path root = get_user_runtime_root();
  fs::create_directories(root);
  fs::create_directories(get_runtime_state_root());
  fs::create_directories(get_temp_root());
  return root;
}

// A missing pointer file and an empty data_root both count as no pointer, which sends callers to
// their fallbacks.
std::optional<fs::path> load_data_root_config() {
  const auto document = read_json_object_file(get_data_root_config_path(), "data-root.json", false);
  if (!document) {
    return std::nullopt;
  }
  const std::string text = path_member_text(*document, "data_root");
  if (text.empty()) {
    return std::nullopt;
  }
  return pointer_target(text);
}

fs::path save_data_root_config(const fs::path& data_root) {
  const fs::path resolved = resolve_path(expand_user(data_root));
  // The pointer file lies in the runtime state folder, so the layout is made before the write. Of
  // the members stored below, load_data_root_config reads back only data_root.
  ensure_user_runtime_layout();
  Json document = Json::object();
  document["data_root"] = path_to_utf8(resolved);
  document["saved_at"] = utc_timestamp_now();
  document["runtime_storage_name"] = get_runtime_storage_name();
  document["runtime_variant"] = get_runtime_variant_label();
  document["install_root"] = path_to_utf8(get_runtime_root());
  write_json_file(get_data_root_config_path(), document);
  return resolved;
}

// A Klienti folder alone does not count as existing data.
bool has_legacy_data() {
  const fs::path root = get_runtime_root();
  return path_exists(root / "Technik") || path_exists(root / "Logs") || path_exists(root / "log.txt");
}

fs::path get_data_root(bool allow_default) {
  if (const auto root = load_data_root_config()) {
    return *root;
  }
  if (has_legacy_data()) {
    return get_runtime_root();
  }
  if (allow_default) {
    return get_default_data_root();
  }
  return get_runtime_root();
}

fs::path get_technik_root(bool allow_default) {
  return data_subfolder("Technik", allow_default);
}
fs::path get_klienti_root(bool allow_default) {
  return data_subfolder("Klienti", allow_default);
}

fs::path get_logs_root(bool allow_default) {
  if (const auto root = load_data_root_config()) {
    return *root / "Logs";
  }
  const fs::path runtime_root = get_runtime_root();
  if (path_exists(runtime_root / "Logs")) {
    return runtime_root / "Logs";
  }
  // With a log.txt or a Technik folder but no Logs folder, logs stay directly in the runtime root,
  // so "Logs/a.txt" resolves to a.txt there.
  if (path_exists(runtime_root / "log.txt") || path_exists(runtime_root / "Technik")) {
    return runtime_root;
  }
  if (allow_default) {
    return get_default_data_root() / "Logs";
  }
  return runtime_root / "Logs";
}

// A root passed in is created but not stored as the pointer; that takes save_data_root_config.
// Klienti is not created here.
fs::path ensure_data_layout(const std::optional<fs::path>& data_root) {
  const fs::path root = data_root ? resolve_path(expand_user(*data_root)) : get_data_root();
  fs::create_directories(root);
  fs::create_directories(root / "Technik");
  fs::create_directories(root / "Logs");
  return root;
}

RuntimeIdentityScope::RuntimeIdentityScope(const fs::path& runtime_root, const fs::path& executable_path) {
  std::lock_guard lock(identity_mutex());
  id_ = ++identity_generation;
  stand_ins().push_back({id_, RuntimeIdentity{runtime_root, executable_path}});
}

RuntimeIdentityScope::~RuntimeIdentityScope() {
  std::lock_guard lock(identity_mutex());
  auto& list = stand_ins();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->id == id_) {
      // Only the youngest is the installation this process runs as.
      const bool current = std::next(it) == list.end();
      list.erase(it);
      if (current) {
        ++identity_generation;
      }
      return;
    }
  }
}

std::uint64_t runtime_identity_generation() {
  return identity_generation.load();
}

}  // namespace runtime

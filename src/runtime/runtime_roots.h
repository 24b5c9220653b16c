#pragma once

// Where the system keeps its files: the runtime root (the installation), the
// per-user runtime state, and the technician's data root with its legacy and
// default rules. Nothing here is cached except the runtime root itself, so a
// data root saved by the wizard or the migration applies to the next question.

#include "runtime/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// Suffix of a task's source path and of the placeholder paths of built-in tasks.
inline constexpr std::string_view SCRIPT_FILE_EXTENSION = ".task";

// The folder of the running executable, links resolved; fixed at first use.
fs::path get_runtime_root();
fs::path main_dir();
// The running executable as the variant rules see it.
fs::path get_runtime_executable_path();

// Trim, NFKD, ASCII only, split at non-alphanumerics, upper case, one blank
// between words.
std::string sanitize_variant_text(std::string_view text);
std::string get_runtime_variant_label();
std::string get_runtime_storage_name();

fs::path get_system_drive_root();
fs::path get_local_app_data_dir();
fs::path get_default_data_root();

fs::path get_user_runtime_root();
fs::path get_runtime_state_root();
fs::path get_temp_root();
fs::path get_update_status_file_path();
fs::path get_update_helper_log_path();
fs::path get_migration_status_file_path();
fs::path get_data_root_config_path();

// Creates the user runtime root with its state and temporary folders.
fs::path ensure_user_runtime_layout();

// The data root named by data-root.json, or absent (warnings on standard error
// when the file is broken).
std::optional<fs::path> load_data_root_config();
// Writes data-root.json for the path and returns the resolved data root.
fs::path save_data_root_config(const fs::path& data_root);

// Technik, Logs or log.txt beside the executable (Klienti alone does not count).
bool has_legacy_data();

fs::path get_data_root(bool allow_default = true);
fs::path get_technik_root(bool allow_default = true);
fs::path get_klienti_root(bool allow_default = true);
fs::path get_logs_root(bool allow_default = true);

// Creates the data root with Technik and Logs and returns it.
fs::path ensure_data_layout(const std::optional<fs::path>& data_root = std::nullopt);

// While alive, this process stands in for the installation in another
// folder (a test program does; the executable never does): the runtime root
// and the executable the variant rules see are these. With several alive, the
// youngest holds; when none is, the process is its own installation again.
class RuntimeIdentityScope {
 public:
  RuntimeIdentityScope(const fs::path& runtime_root, const fs::path& executable_path);
  ~RuntimeIdentityScope();
  RuntimeIdentityScope(const RuntimeIdentityScope&) = delete;
  RuntimeIdentityScope& operator=(const RuntimeIdentityScope&) = delete;

 private:
  std::uint64_t id_;
};

// Changes whenever the installation this process runs as changes (only while
// RuntimeIdentityScope objects come and go). What a process chooses once for
// its installation (the log file, the launcher's console and context) is
// chosen afresh under a new one, as a process of that installation would.
std::uint64_t runtime_identity_generation();

}  // namespace runtime

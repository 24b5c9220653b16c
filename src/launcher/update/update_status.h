#pragma once

// What the launcher reports about updates: the status file the update helper
// leaves for the next start (read once, then deleted), and the texts of the
// version dialog. No widgets here.

#include "launcher/update/update_check.h"

#include <optional>
#include <string>

namespace launcher {

struct PendingUpdateStatus {
  bool found = false;          // a status file was there
  std::optional<Json> status;  // the object it held
  std::string error;           // why it could not be read
};

// Reads the status file and deletes it whatever it held (a failure to delete
// is ignored), so that its report is shown once. Byte-order marks anywhere
// are removed; an empty file counts as an empty object.
PendingUpdateStatus take_pending_update_status(const fs::path& file);

// How the first start after an update reports the status.
struct PostUpdateReport {
  bool success = false;
  std::string log_line;        // "✅ Post-update: …" (system line) or "⚠️ Post-update: …" (warning)
  std::string status_message;  // temporary status-bar message
  int status_timeout_ms = 0;
  std::string panel_title;
  std::string panel_status;
  std::string version_text;  // empty when neither version is known
};
PostUpdateReport post_update_report(const Json& status, std::string_view installed_version);

// The version dialog's lines about the last check and the last installation.
std::string describe_last_check(const std::optional<UpdateCheckResult>& result);
std::string describe_last_install(const std::optional<Json>& status);

struct VersionDialogInfo {
  std::string installed_version;
  std::string run_mode;
  std::string install_folder;
  std::string version_file;
  std::string storage_name;
  std::string user_runtime_root;
  std::string runtime_state_root;
  std::string endpoint;
  std::string channel;
  std::string device_id;
  std::string last_check;
  std::string last_install;
  std::string helper_log;
  std::string status_file;
  std::string release_notes;  // of the last check
};

// The facts of this installation and run; makes sure the state folder exists.
VersionDialogInfo collect_version_dialog_info(const Json& launcher_config,
                                              const std::optional<UpdateCheckResult>& last_check,
                                              const std::optional<Json>& last_install,
                                              const std::function<void(const std::string&)>& warn);

// The one copyable text of the dialog, ending with one line feed.
std::string version_dialog_text(const VersionDialogInfo& info);

inline constexpr int DIALOG_NOTES_MAX_LINES = 10;
inline constexpr int DIALOG_NOTES_MAX_CHARS = 1600;

}  // namespace launcher

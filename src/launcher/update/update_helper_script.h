#pragma once

// The update helper: a small script the launcher writes for one update and
// starts just before it ends. It waits until the old launcher is gone, copies
// the planned files over the installation, restarts the launcher and keeps
// the status file and its log up to date. Windows runs it with PowerShell,
// Linux with /bin/sh; both do the same steps with the same texts.
//
// Every value goes into the script as a literal of the script's language, so
// that no version text, path or file name can change what the script does.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

namespace fs = std::filesystem;

struct UpdateHelperParameters {
  fs::path source;
  fs::path destination;
  fs::path executable;
  fs::path state_folder;
  fs::path log_path;
  fs::path state_path;
  fs::path data_root_pointer;
  std::string source_version;
  std::string target_version;
  std::string target_channel;
  // What to copy, relative to source, "/" between components, in order.
  std::vector<std::string> folders;
  std::vector<std::string> files;
  // The launcher's process: on Linux the helper waits for it to end.
  std::int64_t launcher_pid = 0;
  int wait_attempts = 120;
  int wait_interval_ms = 500;
  int copy_attempts = 40;
  int copy_interval_ms = 350;
};

// 'text' with every apostrophe and typographic single quote doubled.
std::string powershell_literal(std::string_view text);
// @('a', 'b')
std::string powershell_list(const std::vector<std::string>& items);
// 'text' with every apostrophe written as '\''.
std::string sh_literal(std::string_view text);
// The text as a JSON string, quotes included.
std::string json_string_literal(std::string_view text);

// The script texts (the PowerShell one without its byte-order mark).
std::string render_powershell_helper(const UpdateHelperParameters& parameters);
std::string render_sh_helper(const UpdateHelperParameters& parameters);

struct UpdateHelperCommand {
  fs::path script;
  std::string program;
  std::vector<std::string> args;
};

// Writes the script for this system into folder (updater.ps1 with a
// byte-order mark on Windows, updater.sh elsewhere) and returns how to start it.
UpdateHelperCommand write_update_helper(const fs::path& folder, const UpdateHelperParameters& parameters);

}  // namespace launcher

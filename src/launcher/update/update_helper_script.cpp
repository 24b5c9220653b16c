#include "launcher/update/update_helper_script.h"

#include "platform/platform.h"
#include "runtime/json_file.h"
#include "runtime/safe_write.h"
#include "runtime/text.h"

#include <stdexcept>

namespace launcher {

// The fixed bodies, put into the program by the build from helper/.
namespace helper_body {
extern const std::string_view sh;
extern const std::string_view ps1;
}  // namespace helper_body

using runtime::path_to_utf8;

namespace {

// The texts both helpers write, given to each as values, so that the two
// never drift apart.
constexpr const char* MSG_WAITING = "Cekam na ukonceni puvodni aplikace.";
constexpr const char* MSG_COPYING = "Kopiruji nove soubory.";
constexpr const char* MSG_RESTARTING = "Spoustim aktualizovanou aplikaci.";
constexpr const char* MSG_COMPLETED = "Aktualizace byla dokoncena a aplikace byla znovu spustena.";
constexpr const char* MSG_LOCKED = "Launcher EXE zůstalo zamčené. Update byl z bezpečnostních důvodů zrušen.";
constexpr const char* MSG_START_FAILED = "Aktualizovanou aplikaci se nepodarilo spustit.";
constexpr const char* LOG_COPY_START = "Starting file copy.";
constexpr const char* LOG_COPY_DONE = "File copy finished. Launching updated app.";
constexpr const char* LOG_LEGACY = "Legacy target detected. Removing data-root.json before restart.";

bool is_single_quote_at(std::string_view text, std::size_t i, std::size_t* length) {
  if (text[i] == '\'') {
    *length = 1;
    return true;
  }
  // U+2018, U+2019, U+201A, U+201B: E2 80 98..9B.
  if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
      static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto third = static_cast<unsigned char>(text[i + 2]);
    if (third >= 0x98 && third <= 0x9B) {
      *length = 3;
      return true;
    }
  }
  return false;
}

std::string ps(const fs::path& path) {
  return powershell_literal(path_to_utf8(path));
}
std::string sh(const fs::path& path) {
  return sh_literal(path_to_utf8(path));
}

std::string seconds_text(int milliseconds) {
  const int ms = milliseconds < 0 ? 0 : milliseconds;
  std::string fraction = std::to_string(ms % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return std::to_string(ms / 1000) + "." + fraction;
}

}  // namespace

std::string powershell_literal(std::string_view text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    if (is_single_quote_at(text, i, &length)) {
      out.append(text.substr(i, length));
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  out.push_back('\'');
  return out;
}

std::string powershell_list(const std::vector<std::string>& items) {
  std::string out = "@(";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += powershell_literal(items[i]);
  }
  return out + ")";
}

std::string sh_literal(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c != '\0') {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string json_string_literal(std::string_view text) {
  return runtime::Json(std::string(text)).dump(-1, ' ', false, runtime::Json::error_handler_t::replace);
}

namespace {

constexpr std::string_view VALUES_MARKER = "# @HELPER_VALUES@\n";

// The fixed body with the block of values in place of its marker line.
std::string with_values(std::string_view body, const std::string& values) {
  const std::size_t at = body.find(VALUES_MARKER);
  if (at == std::string_view::npos) throw std::logic_error("update helper body without its values marker");
  std::string script(body.substr(0, at));
  script += values;
  script += body.substr(at + VALUES_MARKER.size());
  return script;
}

// A shell function that calls its arguments followed by the items, one
// literal a line: "planned_files for_each copy_file".
std::string sh_list_function(const char* name, const std::vector<std::string>& items) {
  std::string s = std::string(name) + "() {\n  \"$@\"";
  for (const std::string& item : items) s += " \\\n    " + sh_literal(item);
  return s + "\n}\n";
}

}  // namespace

std::string render_powershell_helper(const UpdateHelperParameters& p) {
  std::string v;
  v += "$SourcePath = " + ps(p.source) + "\n";
  v += "$DestinationPath = " + ps(p.destination) + "\n";
  v += "$ExePath = " + ps(p.executable) + "\n";
  v += "$StateDir = " + ps(p.state_folder) + "\n";
  v += "$LogPath = " + ps(p.log_path) + "\n";
  v += "$StatePath = " + ps(p.state_path) + "\n";
  v += "$DataRootPointer = " + ps(p.data_root_pointer) + "\n";
  v += "$SourceVersion = " + powershell_literal(p.source_version) + "\n";
  v += "$TargetVersion = " + powershell_literal(p.target_version) + "\n";
  v += "$TargetChannel = " + powershell_literal(p.target_channel) + "\n";
  v += "$Folders = " + powershell_list(p.folders) + "\n";
  v += "$Files = " + powershell_list(p.files) + "\n";
  v += "$WaitAttempts = " + std::to_string(p.wait_attempts) + "\n";
  v += "$WaitIntervalMs = " + std::to_string(p.wait_interval_ms) + "\n";
  v += "$CopyAttempts = " + std::to_string(p.copy_attempts) + "\n";
  v += "$CopyIntervalMs = " + std::to_string(p.copy_interval_ms) + "\n";
  v += "$MsgWaiting = " + powershell_literal(MSG_WAITING) + "\n";
  v += "$MsgCopying = " + powershell_literal(MSG_COPYING) + "\n";
  v += "$MsgRestarting = " + powershell_literal(MSG_RESTARTING) + "\n";
  v += "$MsgCompleted = " + powershell_literal(MSG_COMPLETED) + "\n";
  v += "$MsgLocked = " + powershell_literal(MSG_LOCKED) + "\n";
  v += "$MsgStartFailed = " + powershell_literal(MSG_START_FAILED) + "\n";
  v += "$LogCopyStart = " + powershell_literal(LOG_COPY_START) + "\n";
  v += "$LogCopyDone = " + powershell_literal(LOG_COPY_DONE) + "\n";
  v += "$LogLegacy = " + powershell_literal(LOG_LEGACY) + "\n";
  return with_values(helper_body::ps1, v);
}

std::string render_sh_helper(const UpdateHelperParameters& p) {
  std::string v;
  v += "SOURCE=" + sh(p.source) + "\n";
  v += "DEST=" + sh(p.destination) + "\n";
  v += "EXE=" + sh(p.executable) + "\n";
  v += "STATE_DIR=" + sh(p.state_folder) + "\n";
  v += "LOG_PATH=" + sh(p.log_path) + "\n";
  v += "STATE_PATH=" + sh(p.state_path) + "\n";
  v += "DATA_ROOT_POINTER=" + sh(p.data_root_pointer) + "\n";
  v += "SOURCE_VERSION_JSON=" + sh_literal(json_string_literal(p.source_version)) + "\n";
  v += "TARGET_VERSION_JSON=" + sh_literal(json_string_literal(p.target_version)) + "\n";
  v += "TARGET_CHANNEL=" + sh_literal(p.target_channel) + "\n";
  v += "LAUNCHER_PID=" + sh_literal(std::to_string(p.launcher_pid)) + "\n";
  v += "WAIT_ATTEMPTS=" + sh_literal(std::to_string(p.wait_attempts)) + "\n";
  v += "WAIT_INTERVAL=" + sh_literal(seconds_text(p.wait_interval_ms)) + "\n";
  v += "COPY_ATTEMPTS=" + sh_literal(std::to_string(p.copy_attempts)) + "\n";
  v += "COPY_INTERVAL=" + sh_literal(seconds_text(p.copy_interval_ms)) + "\n";
  v += "MSG_WAITING=" + sh_literal(MSG_WAITING) + "\n";
  v += "MSG_COPYING=" + sh_literal(MSG_COPYING) + "\n";
  v += "MSG_RESTARTING=" + sh_literal(MSG_RESTARTING) + "\n";
  v += "MSG_COMPLETED=" + sh_literal(MSG_COMPLETED) + "\n";
  v += "MSG_LOCKED=" + sh_literal(MSG_LOCKED) + "\n";
  v += "MSG_START_FAILED=" + sh_literal(MSG_START_FAILED) + "\n";
  v += "LOG_COPY_START=" + sh_literal(LOG_COPY_START) + "\n";
  v += "LOG_COPY_DONE=" + sh_literal(LOG_COPY_DONE) + "\n";
  v += "LOG_LEGACY=" + sh_literal(LOG_LEGACY) + "\n";
  v += sh_list_function("planned_folders", p.folders);
  v += sh_list_function("planned_files", p.files);
  return with_values(helper_body::sh, v);
}

UpdateHelperCommand write_update_helper(const fs::path& folder, const UpdateHelperParameters& parameters) {
  UpdateHelperCommand command;
  // Only this user reads the script that replaces the installation.
  runtime::SafeWriteOptions options;
  options.permissions = fs::perms::owner_read | fs::perms::owner_write;
#ifdef _WIN32
  command.script = folder / "updater.ps1";
  // With the mark Windows PowerShell reads the Czech texts as UTF-8.
  runtime::write_file_safely(command.script, "\xEF\xBB\xBF" + render_powershell_helper(parameters), options);
  // By its full path: CreateProcessW looks a bare program name up in the
  // current folder only, never on PATH, and a powershell.exe lying there must
  // not run in place of the system's.
  command.program = platform::system_programs_folder() + "\\WindowsPowerShell\\v1.0\\powershell.exe";
  command.args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", path_to_utf8(command.script)};
#else
  command.script = folder / "updater.sh";
  runtime::write_file_safely(command.script, render_sh_helper(parameters), options);
  command.program = "/bin/sh";
  command.args = {path_to_utf8(command.script)};
#endif
  return command;
}

}  // namespace launcher

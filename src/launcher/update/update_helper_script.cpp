#include "launcher/update/update_helper_script.h"

#include "platform/platform.h"
#include "runtime/json_file.h"
#include "runtime/safe_write.h"
#include "runtime/text.h"

#include <stdexcept>

namespace launcher {

// The fixed bodies, put into the program by the build from helper/.
namespace helper_body {
// Without extern these const objects would be local to this file and would not link with the
// definitions that the build generates.
extern const std::string_view sh;
extern const std::string_view ps1;
}  // namespace helper_body

using runtime::path_to_utf8;

namespace {

// The texts both helpers write, given to each as values under the name its
// body knows them by, so that the two never drift apart.
struct HelperText {
  const char* powershell_name;
  const char* sh_name;
  const char* text;
};
constexpr HelperText HELPER_TEXTS[] = {
    {"MsgWaiting", "MSG_WAITING", "Cekam na ukonceni puvodni aplikace."},
    {"MsgCopying", "MSG_COPYING", "Kopiruji nove soubory."},
    {"MsgRestarting", "MSG_RESTARTING", "Spoustim aktualizovanou aplikaci."},
    {"MsgCompleted", "MSG_COMPLETED", "Aktualizace byla dokoncena a aplikace byla znovu spustena."},
    {"MsgLocked", "MSG_LOCKED", "Launcher EXE zůstalo zamčené. Update byl z bezpečnostních důvodů zrušen."},
    {"MsgStartFailed", "MSG_START_FAILED", "Aktualizovanou aplikaci se nepodarilo spustit."},
    {"LogCopyStart", "LOG_COPY_START", "Starting file copy."},
    {"LogCopyDone", "LOG_COPY_DONE", "File copy finished. Launching updated app."},
    {"LogLegacy", "LOG_LEGACY", "Legacy target detected. Removing data-root.json before restart."},
};

// The paths likewise: each helper quotes them its own way.
struct HelperPath {
  const char* powershell_name;
  const char* sh_name;
  fs::path UpdateHelperParameters::*path;
};
constexpr HelperPath HELPER_PATHS[] = {
    {"SourcePath", "SOURCE", &UpdateHelperParameters::source},
    {"DestinationPath", "DEST", &UpdateHelperParameters::destination},
    {"ExePath", "EXE", &UpdateHelperParameters::executable},
    {"StateDir", "STATE_DIR", &UpdateHelperParameters::state_folder},
    {"LogPath", "LOG_PATH", &UpdateHelperParameters::log_path},
    {"StatePath", "STATE_PATH", &UpdateHelperParameters::state_path},
    {"DataRootPointer", "DATA_ROOT_POINTER", &UpdateHelperParameters::data_root_pointer},
};

// PowerShell accepts typographic single quotes as string delimiters just like the ASCII one, so
// each of them has to be found. The length is in bytes, 1 or 3, and is set only when the result is
// true; i must lie inside the text.
bool is_single_quote_at(std::string_view text, std::size_t i, std::size_t* length) {
  if (text[i] == '\'') {
    *length = 1;
    return true;
  }
  // U+2018, U+2019, U+201A, U+201B: E2 80 98..9B.
  if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
      static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto third = static_cast<unsigned char>(text[i + 2]);
    // E2 80 99 (U+2019) matches; E2 80 9C, a double quote, does not, because it cannot end a
    // single-quoted string.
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

// Milliseconds as decimal seconds with three places: 1500 gives "1.500", 5 gives "0.005", and a
// negative value counts as zero.
std::string seconds_text(int milliseconds) {
  const int ms = milliseconds < 0 ? 0 : milliseconds;
  std::string fraction = std::to_string(ms % 1000);
  // The remainder has one to three digits, so the padding count is never negative. Without the
  // zeros 1050 ms would become "1.50" instead of "1.050".
  fraction.insert(0, 3 - fraction.size(), '0');
  return std::to_string(ms / 1000) + "." + fraction;
}

}  // namespace

// Inside single quotes PowerShell expands nothing, so $ and the backtick need no treatment; only a
// quote has to be doubled. it's becomes 'it''s'.
std::string powershell_literal(std::string_view text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    if (is_single_quote_at(text, i, &length)) {
      out.append(text.substr(i, length));
      // The same quote character is repeated, all three bytes of it when typographic, and
      // PowerShell reads the pair as one.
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

// An empty list gives "@()", and a single item still gives an array, so the script can loop over
// either.
std::string powershell_list(const std::vector<std::string>& items) {
  std::string out = "@(";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += powershell_literal(items[i]);
  }
  return out + ")";
}

// The shell has no escape inside single quotes, so an apostrophe closes the string, is written as
// \' and opens it again: it's becomes 'it'\''s'. Zero bytes are dropped, since a shell variable
// cannot hold them.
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

// The result includes its own double quotes. Accented letters stay as UTF-8, and invalid bytes
// become U+FFFD where the default handler would throw.
std::string json_string_literal(std::string_view text) {
  return runtime::Json(std::string(text)).dump(-1, ' ', false, runtime::Json::error_handler_t::replace);
}

namespace {

// The line end belongs to the marker, so the body must have exactly this line with a bare line
// feed. The values end with their own line feed and replace the whole line.
constexpr std::string_view VALUES_MARKER = "# @HELPER_VALUES@\n";

// The fixed body with the block of values in place of its marker line.
std::string with_values(std::string_view body, const std::string& values) {
  // Only the body is searched, so a value that happens to contain the marker text is left alone.
  const std::size_t at = body.find(VALUES_MARKER);
  // A script without its values must not be written, so a wrong body stops the update here.
  if (at == std::string_view::npos) throw std::logic_error("update helper body without its values marker");
  std::string script(body.substr(0, at));
  script += values;
  script += body.substr(at + VALUES_MARKER.size());
  return script;
}

// A shell function that calls its arguments followed by the items, one
// literal a line: "planned_files for_each copy_file".
std::string sh_list_function(const char* name, const std::vector<std::string>& items) {
  // The name goes in unquoted and must be a valid function name. With the items a and b,
  // "planned_files for_each copy_file" runs for_each copy_file 'a' 'b'; with no items it runs just
  // the given command. The quoted "$@" keeps arguments with spaces whole.
  std::string s = std::string(name) + "() {\n  \"$@\"";
  for (const std::string& item : items) s += " \\\n    " + sh_literal(item);
  return s + "\n}\n";
}

}  // namespace

std::string render_powershell_helper(const UpdateHelperParameters& p) {
  std::string v;
  for (const HelperPath& path : HELPER_PATHS) {
    v += std::string("$") + path.powershell_name + " = " + ps(p.*path.path) + "\n";
  }
  v += "$SourceVersion = " + powershell_literal(p.source_version) + "\n";
  v += "$TargetVersion = " + powershell_literal(p.target_version) + "\n";
  v += "$TargetChannel = " + powershell_literal(p.target_channel) + "\n";
  v += "$Folders = " + powershell_list(p.folders) + "\n";
  v += "$Files = " + powershell_list(p.files) + "\n";
  v += "$WaitAttempts = " + std::to_string(p.wait_attempts) + "\n";
  v += "$WaitIntervalMs = " + std::to_string(p.wait_interval_ms) + "\n";
  v += "$CopyAttempts = " + std::to_string(p.copy_attempts) + "\n";
  v += "$CopyIntervalMs = " + std::to_string(p.copy_interval_ms) + "\n";
  for (const HelperText& t : HELPER_TEXTS) {
    v += std::string("$") + t.powershell_name + " = " + powershell_literal(t.text) + "\n";
  }
  return with_values(helper_body::ps1, v);
}

std::string render_sh_helper(const UpdateHelperParameters& p) {
  std::string v;
  for (const HelperPath& path : HELPER_PATHS) {
    v += std::string(path.sh_name) + "=" + sh(p.*path.path) + "\n";
  }
  v += "SOURCE_VERSION_JSON=" + sh_literal(json_string_literal(p.source_version)) + "\n";
  v += "TARGET_VERSION_JSON=" + sh_literal(json_string_literal(p.target_version)) + "\n";
  v += "TARGET_CHANNEL=" + sh_literal(p.target_channel) + "\n";
  v += "LAUNCHER_PID=" + sh_literal(std::to_string(p.launcher_pid)) + "\n";
  v += "WAIT_ATTEMPTS=" + sh_literal(std::to_string(p.wait_attempts)) + "\n";
  v += "WAIT_INTERVAL=" + sh_literal(seconds_text(p.wait_interval_ms)) + "\n";
  v += "COPY_ATTEMPTS=" + sh_literal(std::to_string(p.copy_attempts)) + "\n";
  v += "COPY_INTERVAL=" + sh_literal(seconds_text(p.copy_interval_ms)) + "\n";
  for (const HelperText& t : HELPER_TEXTS) {
    v += std::string(t.sh_name) + "=" + sh_literal(t.text) + "\n";
  }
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

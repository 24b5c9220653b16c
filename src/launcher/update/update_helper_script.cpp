#include "launcher/update/update_helper_script.h"

#include "runtime/json_file.h"
#include "runtime/text.h"

#include <stdexcept>

namespace launcher {

using runtime::path_to_utf8;

namespace {

// The texts both helpers write, so that the two never drift apart.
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

std::string render_powershell_helper(const UpdateHelperParameters& p) {
  std::string s;
  s += "# Tarvo Launcher update helper, written by the launcher for one update.\n";
  s += "$ErrorActionPreference = 'Stop'\n";
  s += "$SourcePath = " + ps(p.source) + "\n";
  s += "$DestinationPath = " + ps(p.destination) + "\n";
  s += "$ExePath = " + ps(p.executable) + "\n";
  s += "$StateDir = " + ps(p.state_folder) + "\n";
  s += "$LogPath = " + ps(p.log_path) + "\n";
  s += "$StatePath = " + ps(p.state_path) + "\n";
  s += "$DataRootPointer = " + ps(p.data_root_pointer) + "\n";
  s += "$SourceVersion = " + powershell_literal(p.source_version) + "\n";
  s += "$TargetVersion = " + powershell_literal(p.target_version) + "\n";
  s += "$TargetChannel = " + powershell_literal(p.target_channel) + "\n";
  s += "$Folders = " + powershell_list(p.folders) + "\n";
  s += "$Files = " + powershell_list(p.files) + "\n";
  s += "$WaitAttempts = " + std::to_string(p.wait_attempts) + "\n";
  s += "$WaitIntervalMs = " + std::to_string(p.wait_interval_ms) + "\n";
  s += "$CopyAttempts = " + std::to_string(p.copy_attempts) + "\n";
  s += "$CopyIntervalMs = " + std::to_string(p.copy_interval_ms) + "\n";
  s += R"PS(
function Get-Stamp { (Get-Date).ToString('yyyy-MM-dd HH:mm:ss') }

function Write-HelperLog([string]$Message) {
  $line = '[' + (Get-Stamp) + '] [update_helper] ' + $Message + [Environment]::NewLine
  [System.IO.File]::AppendAllText($LogPath, $line, (New-Object System.Text.UTF8Encoding($false)))
}

function Write-State([string]$Status, [string]$Phase, [string]$Message) {
  $state = [ordered]@{
    timestamp = (Get-Stamp); status = $Status; phase = $Phase; message = $Message
    source_version = $SourceVersion; target_version = $TargetVersion
  }
  $side = $StatePath + '.tmp'
  [System.IO.File]::WriteAllText($side, ($state | ConvertTo-Json), (New-Object System.Text.UTF8Encoding($true)))
  if ([System.IO.File]::Exists($StatePath)) {
    [System.IO.File]::Replace($side, $StatePath, [NullString]::Value)
  } else {
    [System.IO.File]::Move($side, $StatePath)
  }
}

[void][System.IO.Directory]::CreateDirectory($StateDir)
)PS";
  s += "Write-State 'running' 'waiting_for_exit' " + powershell_literal(MSG_WAITING) + "\n";
  s += R"PS(
$released = $false
for ($attempt = 0; $attempt -lt $WaitAttempts; $attempt++) {
  try {
    $handle = [System.IO.File]::Open($ExePath, 'Open', 'ReadWrite', 'None')
    $handle.Close()
    $released = $true
    break
  } catch {
    Start-Sleep -Milliseconds $WaitIntervalMs
  }
}

try {
)PS";
  s += "  if (-not $released) { throw " + powershell_literal(MSG_LOCKED) + " }\n";
  s += "  Write-HelperLog " + powershell_literal(LOG_COPY_START) + "\n";
  s += "  Write-State 'running' 'copying' " + powershell_literal(MSG_COPYING) + "\n";
  s += R"PS(  foreach ($relative in $Folders) {
    [void][System.IO.Directory]::CreateDirectory((Join-Path $DestinationPath $relative))
  }
  foreach ($relative in $Files) {
    $from = Join-Path $SourcePath $relative
    $to = Join-Path $DestinationPath $relative
    [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($to))
    $copied = $false
    $reason = 'unknown copy failure'
    for ($n = 1; $n -le $CopyAttempts; $n++) {
      try {
        [System.IO.File]::Copy($from, $to, $true)
        $copied = $true
        break
      } catch {
        if ($_.Exception.Message) { $reason = $_.Exception.Message }
        if ($n -lt $CopyAttempts) { Start-Sleep -Milliseconds $CopyIntervalMs }
      }
    }
    if (-not $copied) { throw ("Nepodarilo se zkopirovat soubor do '" + $to + "': " + $reason) }
  }
)PS";
  s += "  Write-HelperLog " + powershell_literal(LOG_COPY_DONE) + "\n";
  s += "  if ($TargetChannel -eq 'legacy' -and [System.IO.File]::Exists($DataRootPointer)) {\n";
  s += "    Write-HelperLog " + powershell_literal(LOG_LEGACY) + "\n";
  s += "    [System.IO.File]::Delete($DataRootPointer)\n";
  s += "  }\n";
  s += "  Write-State 'running' 'restarting' " + powershell_literal(MSG_RESTARTING) + "\n";
  s += "  Start-Sleep -Milliseconds 200\n";
  // Success goes down before the start, so that the restarted launcher reads
  // it; a start that fails replaces it with the failure.
  s += "  Write-State 'success' 'completed' " + powershell_literal(MSG_COMPLETED) + "\n";
  s += "  $start = New-Object System.Diagnostics.ProcessStartInfo\n";
  s += "  $start.FileName = $ExePath\n";
  s += "  $start.WorkingDirectory = $DestinationPath\n";
  s += "  $start.UseShellExecute = $true\n";
  s += "  $process = [System.Diagnostics.Process]::Start($start)\n";
  s += "  if ($null -eq $process) { throw " + powershell_literal(MSG_START_FAILED) + " }\n";
  s += "  Write-HelperLog ('Updated launcher started with PID ' + $process.Id + '.')\n";
  s += R"PS(} catch {
  $message = $_.Exception.Message
  Write-HelperLog ('ERROR: ' + $message)
  Write-State 'error' 'failed' $message
  exit 1
}
)PS";
  return s;
}

std::string render_sh_helper(const UpdateHelperParameters& p) {
  std::string s;
  s += "#!/bin/sh\n";
  s += "# Tarvo Launcher update helper, written by the launcher for one update.\n";
  s += "LC_ALL=C\nexport LC_ALL\n";
  s += "SOURCE=" + sh(p.source) + "\n";
  s += "DEST=" + sh(p.destination) + "\n";
  s += "EXE=" + sh(p.executable) + "\n";
  s += "STATE_DIR=" + sh(p.state_folder) + "\n";
  s += "LOG_PATH=" + sh(p.log_path) + "\n";
  s += "STATE_PATH=" + sh(p.state_path) + "\n";
  s += "DATA_ROOT_POINTER=" + sh(p.data_root_pointer) + "\n";
  // Ready-made JSON, so that the status file carries the versions unchanged.
  s += "SOURCE_VERSION_JSON=" + sh_literal(json_string_literal(p.source_version)) + "\n";
  s += "TARGET_VERSION_JSON=" + sh_literal(json_string_literal(p.target_version)) + "\n";
  s += "TARGET_CHANNEL=" + sh_literal(p.target_channel) + "\n";
  s += "LAUNCHER_PID=" + sh_literal(std::to_string(p.launcher_pid)) + "\n";
  s += "WAIT_ATTEMPTS=" + sh_literal(std::to_string(p.wait_attempts)) + "\n";
  s += "WAIT_INTERVAL=" + sh_literal(seconds_text(p.wait_interval_ms)) + "\n";
  s += "COPY_ATTEMPTS=" + sh_literal(std::to_string(p.copy_attempts)) + "\n";
  s += "COPY_INTERVAL=" + sh_literal(seconds_text(p.copy_interval_ms)) + "\n";
  s += R"SH(
stamp() { date '+%Y-%m-%d %H:%M:%S'; }

log_line() {
  printf '[%s] [update_helper] %s\n' "$(stamp)" "$1" >> "$LOG_PATH"
}

# A text as the inside of a JSON string: line breaks and tabs become blanks,
# other control characters go, backslashes and quotes are escaped.
json_text() {
  printf '%s' "$1" | tr '\n\r\t' '   ' | tr -d '\000-\037' | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g'
}

write_state() {
  side="$STATE_PATH.tmp.$$"
  {
    printf '\357\273\277{\n'
    printf '  "timestamp": "%s",\n' "$(stamp)"
    printf '  "status": "%s",\n' "$1"
    printf '  "phase": "%s",\n' "$2"
    printf '  "message": "%s",\n' "$(json_text "$3")"
    printf '  "source_version": %s,\n' "$SOURCE_VERSION_JSON"
    printf '  "target_version": %s\n' "$TARGET_VERSION_JSON"
    printf '}\n'
  } > "$side" && mv -f "$side" "$STATE_PATH"
}

fail() {
  log_line "ERROR: $1"
  write_state error failed "$1"
  exit 1
}

# The launcher counts as gone once its process has ended, also while it
# waits as a zombie for its parent.
launcher_alive() {
  kill -0 "$LAUNCHER_PID" 2>/dev/null || return 1
  if [ -r "/proc/$LAUNCHER_PID/stat" ]; then
    state=$(sed -e 's/^.*) //' -e 's/ .*$//' "/proc/$LAUNCHER_PID/stat" 2>/dev/null)
    [ "$state" = Z ] && return 1
  fi
  return 0
}

make_folder() {
  if ! reason=$(mkdir -p "$DEST/$1" 2>&1); then
    fail "Nepodarilo se vytvorit slozku '$DEST/$1': $reason"
  fi
}

# Each file lands through a side file and one rename: a running or linked old
# file is replaced, never written into.
copy_file() {
  from="$SOURCE/$1"
  to="$DEST/$1"
  side="$to.tarvo-update.$$"
  n=0
  reason=''
  while [ "$n" -lt "$COPY_ATTEMPTS" ]; do
    n=$((n + 1))
    if [ -d "$to" ] && [ ! -L "$to" ]; then
      reason='cil je slozka'
    elif reason=$({ mkdir -p "$(dirname "$to")" && cp -p "$from" "$side" && mv -f "$side" "$to"; } 2>&1); then
      return 0
    fi
    rm -f "$side"
    if [ "$n" -lt "$COPY_ATTEMPTS" ]; then sleep "$COPY_INTERVAL"; fi
  done
  [ -n "$reason" ] || reason='unknown copy failure'
  fail "Nepodarilo se zkopirovat soubor do '$to': $reason"
}

mkdir -p "$STATE_DIR" || exit 1
)SH";
  s += "write_state running waiting_for_exit " + sh_literal(MSG_WAITING) + "\n";
  s += R"SH(
attempt=0
released=0
while [ "$attempt" -lt "$WAIT_ATTEMPTS" ]; do
  if ! launcher_alive; then
    released=1
    break
  fi
  attempt=$((attempt + 1))
  sleep "$WAIT_INTERVAL"
done
)SH";
  s += "[ \"$released\" = 1 ] || fail " + sh_literal(MSG_LOCKED) + "\n";
  s += "log_line " + sh_literal(LOG_COPY_START) + "\n";
  s += "write_state running copying " + sh_literal(MSG_COPYING) + "\n";
  for (const std::string& folder : p.folders) s += "make_folder " + sh_literal(folder) + "\n";
  for (const std::string& file : p.files) s += "copy_file " + sh_literal(file) + "\n";
  s += "log_line " + sh_literal(LOG_COPY_DONE) + "\n";
  s += "if [ \"$TARGET_CHANNEL\" = legacy ] && [ -e \"$DATA_ROOT_POINTER\" ]; then\n";
  s += "  log_line " + sh_literal(LOG_LEGACY) + "\n";
  s += "  rm -f \"$DATA_ROOT_POINTER\" || fail \"Nepodarilo se smazat '$DATA_ROOT_POINTER'.\"\n";
  s += "fi\n";
  s += "write_state running restarting " + sh_literal(MSG_RESTARTING) + "\n";
  s += "sleep 0.2\n";
  s += "write_state success completed " + sh_literal(MSG_COMPLETED) + "\n";
  s += "if [ ! -f \"$EXE\" ] || [ ! -x \"$EXE\" ] || ! cd \"$DEST\"; then\n";
  s += "  fail " + sh_literal(MSG_START_FAILED) + "\n";
  s += "fi\n";
  s += "\"$EXE\" </dev/null >/dev/null 2>&1 &\n";
  s += "log_line \"Updated launcher started with PID $!.\"\n";
  s += "exit 0\n";
  return s;
}

UpdateHelperCommand write_update_helper(const fs::path& folder, const UpdateHelperParameters& parameters) {
  UpdateHelperCommand command;
#ifdef _WIN32
  command.script = folder / "updater.ps1";
  // With the mark Windows PowerShell reads the Czech texts as UTF-8.
  runtime::write_file_safely(command.script, "\xEF\xBB\xBF" + render_powershell_helper(parameters));
  command.program = "powershell.exe";
  command.args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", path_to_utf8(command.script)};
#else
  command.script = folder / "updater.sh";
  runtime::write_file_safely(command.script, render_sh_helper(parameters));
  command.program = "/bin/sh";
  command.args = {path_to_utf8(command.script)};
#endif
  return command;
}

}  // namespace launcher

#include "runtime/launcher_logger.h"

#include "runtime/path_registry.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"

#include <cstdio>
#include <ctime>

namespace runtime::launcher_log {

namespace {

// The launcher process has one window and one log console, and the context of
// the one task it runs at a time: process state, for the installation the
// process runs as (a test program standing in for another one starts afresh,
// detached and under launcher_app, as a new launcher process would).
struct LauncherLogState {
  std::uint64_t installation = runtime_identity_generation();
  ConsoleSink console;
  std::string context{LAUNCHER_LOG_CONTEXT};
};

LauncherLogState& state() {
  static LauncherLogState s;
  const std::uint64_t now = runtime_identity_generation();
  if (s.installation != now) {
    s = LauncherLogState{};
    s.installation = now;
  }
  return s;
}

void emit(LogLevel level, std::string_view message) {
  LauncherLogState& s = state();
  const std::string line =
      format_structured_line(format_launcher_timestamp(std::time(nullptr)),
                             s.context.empty() ? LAUNCHER_LOG_CONTEXT : s.context, level, one_line(message));
  if (s.console) {
    try {
      s.console(line);
    } catch (...) {
      // A broken console must not stop the launcher or lose the file line.
    }
  }
  append_log_line(line);
}

}  // namespace

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::step:
      return "STEP";
    case LogLevel::warn:
      return "WARN";
    case LogLevel::error:
      return "ERROR";
  }
  // Reached only by a value outside the enumeration, which is logged as a plain step.
  return "STEP";
}

void attach_ui_console(ConsoleSink console) {
  state().console = std::move(console);
}

void set_log_context(std::string_view name) {
  state().context = name.empty() ? std::string(LAUNCHER_LOG_CONTEXT) : std::string(name);
}

std::string log_context() {
  return state().context;
}

std::string format_structured_line(std::string_view timestamp, std::string_view context, LogLevel level,
                                   std::string_view message) {
  std::string line;
  // The brackets and spaces take 9 characters and the longest level name 5, so 16 extra bytes
  // avoid a second allocation.
  line.reserve(timestamp.size() + context.size() + message.size() + 16);
  line += '[';
  line += timestamp;
  line += "] [";
  line += context;
  line += "] [";
  line += level_name(level);
  line += "] ";
  line += message;
  return line;
}

void log_step(std::string_view message) {
  emit(LogLevel::step, message);
}
void log_warn(std::string_view message) {
  emit(LogLevel::warn, message);
}
void log_err(std::string_view message) {
  emit(LogLevel::error, message);
}

void log_header(std::string_view title) {
  // Rule and title are two separate entries, each with its own timestamp prefix.
  log_step(std::string(80, '='));
  log_step(title);
}

void log_sys(std::string_view line) {
  log_step("[SYS] " + std::string(line));
}
void log_in(std::string_view line) {
  log_step("[IN] " + std::string(line));
}

// The command {"a", "b c"} is shown as ['a', 'b c']. Quotes inside an argument are not escaped, so
// the text is for reading and cannot be split back reliably.
std::string format_spawn_line(std::string_view engine, bool shell, std::uint32_t creation_flags, std::string_view cwd,
                              const std::vector<std::string>& command) {
  char flags[16];
  // Padded to eight hex digits, so 0x10 appears as 0x00000010; digits and terminator need 9 of the
  // 16 bytes.
  std::snprintf(flags, sizeof flags, "%08X", static_cast<unsigned>(creation_flags));
  std::string cmd = "[";
  for (std::size_t i = 0; i < command.size(); ++i) {
    cmd += i ? ", '" : "'";
    cmd += command[i];
    cmd += "'";
  }
  cmd += "]";
  return "[SPAWN] engine=" + std::string(engine) + " shell=" + (shell ? "true" : "false") + " creationflags=0x" +
         flags + " cwd=" + std::string(cwd) + " cmd=" + cmd;
}

void log_spawn(std::string_view engine, bool shell, std::uint32_t creation_flags, std::string_view cwd,
               const std::vector<std::string>& command) {
  log_step(format_spawn_line(engine, shell, creation_flags, cwd, command));
}

void setup_launcher_logging(const Json& app_config, ConsoleSink console) {
  set_log_context(LAUNCHER_LOG_CONTEXT);
  set_log_file(path_to_utf8(default_log_file()));
  configure_from_config(app_config);
  attach_ui_console(std::move(console));
  // Logged last, once file, configuration and console are in place, so that this first line
  // reaches the console as well.
  log_step("Logger initialized for launcher_app");
}

}  // namespace runtime::launcher_log

#pragma once

// The launcher's logger: every message becomes a structured line
// "[yyyy-mm-dd HH:MM:SS] [context] [LEVEL] message", goes to the attached
// console (the log console of the window, attached once it exists) and is
// appended to the log file through the task-side append. The launcher logs
// from its GUI thread only.

#include "runtime/log_utils.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::launcher_log {

inline constexpr std::string_view LAUNCHER_LOG_CONTEXT = "launcher_app";

enum class LogLevel { step, warn, error };
// "STEP", "WARN", "ERROR".
std::string_view level_name(LogLevel level);

// Receives every structured line; what it throws is ignored.
using ConsoleSink = std::function<void(const std::string& line)>;

// From now on every line also goes to the sink (an empty one detaches).
void attach_ui_console(ConsoleSink console);

// The current context; empty text gives launcher_app.
void set_log_context(std::string_view name);
std::string log_context();

// The task-side operations of the same names: one log file per process.
using runtime::configure_from_config;
using runtime::set_log_file;

std::string format_structured_line(std::string_view timestamp, std::string_view context, LogLevel level,
                                   std::string_view message);

void log_step(std::string_view message);
void log_warn(std::string_view message);
void log_err(std::string_view message);

// Two STEP lines: 80 "=", then the title.
void log_header(std::string_view title);

// "[SYS] " and "[IN] " lines (STEP).
void log_sys(std::string_view line);
void log_in(std::string_view line);

// "[SPAWN] engine=… shell=… creationflags=0x%08X cwd=… cmd=['prog', 'arg', …]".
std::string format_spawn_line(std::string_view engine, bool shell, std::uint32_t creation_flags, std::string_view cwd,
                              const std::vector<std::string>& command);
void log_spawn(std::string_view engine, bool shell, std::uint32_t creation_flags, std::string_view cwd,
               const std::vector<std::string>& command);

// The launcher's set-up while its window is built: context launcher_app, the
// shared log file, the launcher configuration's app object (its log_file may
// redirect the log), the window's console, and the first line.
void setup_launcher_logging(const Json& app_config, ConsoleSink console);

}  // namespace runtime::launcher_log

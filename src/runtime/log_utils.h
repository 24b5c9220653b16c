#pragma once

// The task-side logger, used by every task and the setup wizard: each message
// is printed as it is on the standard output stream and appended to the shared
// log file as "[dd.mm.yyyy HH:MM:SS] message". Appending opens the file, writes
// the line with one write and closes it, so the launcher and its task can
// append at the same time; a failure to append is swallowed, logging never
// stops its caller.

#include "runtime/json_file.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// What bootstrap_script_logging did; no caller needs it further.
struct ScriptLoggingSetup {
  std::string script_file;
  std::string log_context;
  bool verbose = true;
  std::vector<std::string> passthrough_prefixes;
  std::string log_file;
};

// Called once at the start of every task: UTF-8 streams, the default log file
// when none is set, and the announcement of the task's log context.
ScriptLoggingSetup bootstrap_script_logging(
    std::string_view script_file, bool verbose = true,
    const std::optional<std::vector<std::string>>& passthrough_prefixes = std::nullopt);

// Resolves the path by the relative-path rule, creates its folder (a failure
// is left to the appends), makes it the current log file and returns it.
// Throws ArgumentError for a blank path.
fs::path set_log_file(std::string_view path);

// set_log_file with the object's log_file member when that is a non-blank text.
void configure_from_config(const Json& config);

// The current log file; absent until one is set or the first append.
std::optional<fs::path> current_log_file();

// The path of the key log_file, or <runtime root>/log.txt when that fails.
fs::path default_log_file();

// The shared append: "[task timestamp] message" and a line feed into the
// current log file (the default one when none is set, which then becomes the
// current one). Never fails.
void append_log_line(std::string_view message);

// While one lives on a thread, that thread's appended lines are kept and
// written in one append when the outermost one ends (also when an error
// leaves its scope), or sooner once they fill 64 KiB: a burst of lines, such
// as the start's check of every item, then opens the log file once instead of
// once a line. Lines of other threads are written as they come.
class LogFileBatch {
 public:
  LogFileBatch();
  ~LogFileBatch();
  LogFileBatch(const LogFileBatch&) = delete;
  LogFileBatch& operator=(const LogFileBatch&) = delete;
};

// Print the message on the standard output stream and append it.
void log_step(std::string_view message);
void log_ok(std::string_view message);
void log_warn(std::string_view message);
void log_err(std::string_view message);

// 80 "=", the title, 80 "="; each printed and appended.
void log_header(std::string_view title);
// log_header(title), then log_step for each line.
void log_block(std::string_view title, const std::vector<std::string>& lines);

// The text and a line end on the standard output stream, flushed at once.
void print_line(std::string_view text);

// Local time, "dd.mm.yyyy HH:MM:SS" (task side) and "yyyy-mm-dd HH:MM:SS"
// (the launcher's structured lines).
std::string format_task_timestamp(std::time_t when);
std::string format_launcher_timestamp(std::time_t when);

}  // namespace runtime

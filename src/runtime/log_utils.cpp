#include "runtime/log_utils.h"

#include "platform/file_append.h"
#include "platform/platform.h"
#include "runtime/child_output_protocol.h"
#include "runtime/path_registry.h"
#include "runtime/runtime_roots.h"

#include <cstdio>
#include <mutex>

namespace runtime {

namespace {

// The log file belongs to the process, not to a task run: the entry (task
// mode's task, the launcher's window) chooses it, and a choice a step of the
// pipeline makes stays in force for the steps after it. It is chosen for the
// installation the process runs as, so it is forgotten when that changes (a
// test program standing in for another installation).
struct LogState {
  std::mutex mutex;
  std::uint64_t installation = runtime_identity_generation();
  std::optional<fs::path> file;
  // The last second formatted, because a burst of lines shares it.
  std::time_t stamp_time = -1;
  std::string stamp_text;
};

// Built on the first call, so logging already works while other static objects are being
// initialised.
LogState& state() {
  static LogState s;
  return s;
}

// Under the state's lock.
std::optional<fs::path>& chosen_file(LogState& s) {
  const std::uint64_t now = runtime_identity_generation();
  if (s.installation != now) {
    s.installation = now;
    s.file.reset();
  }
  return s.file;
}

std::string format_time(std::time_t when, const char* format) {
  const std::tm parts = platform::local_time(when);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
  // strftime returns 0 when the text does not fit, which gives an empty string here.
  return std::string(buffer, n);
}

void create_parent_folder(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
}

// Lines of the current thread kept by a LogFileBatch.
struct LineBatch {
  int depth = 0;
  std::string text;
};

LineBatch& line_batch() {
  thread_local LineBatch batch;
  return batch;
}

constexpr std::size_t LINE_BATCH_LIMIT = 64 * 1024;

// Appends whole lines to the current log file. Never throws.
void write_log_text(const std::string& text) {
  try {
    std::string path;
    {
      LogState& s = state();
      std::lock_guard lock(s.mutex);
      std::optional<fs::path>& file = chosen_file(s);
      if (!file) {
        file = default_log_file();
      }
      path = path_to_utf8(*file);
    }
    if (platform::append_to_file(path, text) == platform::AppendResult::folder_missing) {
      create_parent_folder(path_from_utf8(path));
      platform::append_to_file(path, text);
    }
  } catch (...) {
    // Logging never stops the task or the launcher.
  }
}

const std::string& separator_line() {
  static const std::string line(80, '=');
  return line;
}

// A message may carry outside text (a cell, a file name, a server's answer);
// as one line it can neither fake a line of its own on the screen nor leave
// a line without its timestamp in the file.
void print_and_append(std::string_view message) {
  const std::string line = one_line(message);
  print_line(line);
  append_log_line(line);
}

}  // namespace

std::string format_task_timestamp(std::time_t when) {
  return format_time(when, "%d.%m.%Y %H:%M:%S");
}

std::string format_launcher_timestamp(std::time_t when) {
  return format_time(when, "%Y-%m-%d %H:%M:%S");
}

fs::path default_log_file() {
  try {
    return resolve_configured_path("log_file", false);
  } catch (...) {
    // A registry failure included: a log file that cannot be found must not
    // end a task.
    return get_runtime_root() / "log.txt";
  }
}

std::optional<fs::path> current_log_file() {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  return chosen_file(s);
}

fs::path set_log_file(std::string_view path) {
  const fs::path resolved = resolve_optional_path(path);
  create_parent_folder(resolved);
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  chosen_file(s) = resolved;
  return resolved;
}

void configure_from_config(const Json& config) {
  if (!config.is_object()) {
    return;
  }
  const auto found = config.find("log_file");
  // A missing, blank or non-string log_file leaves the current file in force.
  if (found != config.end() && found->is_string() && !is_blank(found->get_ref<const std::string&>())) {
    set_log_file(found->get_ref<const std::string&>());
  }
}

void append_log_line(std::string_view message) {
  try {
    const std::time_t now = std::time(nullptr);
    std::string line;
    line.reserve(message.size() + 24);
    {
      LogState& s = state();
      std::lock_guard lock(s.mutex);
      if (now != s.stamp_time) {
        s.stamp_text = format_task_timestamp(now);
        s.stamp_time = now;
      }
      line += '[';
      line += s.stamp_text;
      line += "] ";
    }
    line += one_line(message);
    line += '\n';
    LineBatch& batch = line_batch();
    if (batch.depth == 0) {
      write_log_text(line);
      return;
    }
    batch.text += line;
    if (batch.text.size() >= LINE_BATCH_LIMIT) {
      write_log_text(batch.text);
      batch.text.clear();
    }
  } catch (...) {
    // Logging never stops the task or the launcher.
  }
}

LogFileBatch::LogFileBatch() {
  ++line_batch().depth;
}

LogFileBatch::~LogFileBatch() {
  LineBatch& batch = line_batch();
  if (--batch.depth == 0 && !batch.text.empty()) {
    write_log_text(batch.text);
    batch.text.clear();
  }
}

void print_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  // Text and newline go out in one call, so another thread's output cannot slip between them.
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Redirected output is usually block-buffered, so without the flush a reading process would get
  // lines late.
  std::fflush(stdout);
}

void log_step(std::string_view message) {
  print_and_append(message);
}
void log_ok(std::string_view message) {
  print_and_append(message);
}
void log_warn(std::string_view message) {
  print_and_append(message);
}
void log_err(std::string_view message) {
  print_and_append(message);
}

void log_header(std::string_view title) {
  print_and_append(separator_line());
  print_and_append(title);
  print_and_append(separator_line());
}

void log_block(std::string_view title, const std::vector<std::string>& lines) {
  log_header(title);
  for (const auto& line : lines) {
    log_step(line);
  }
}

ScriptLoggingSetup bootstrap_script_logging(std::string_view script_file, bool verbose,
                                            const std::optional<std::vector<std::string>>& passthrough_prefixes) {
  platform::set_utf8_standard_streams();
  fs::path file;
  {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    std::optional<fs::path>& chosen = chosen_file(s);
    if (!chosen) {
      chosen = default_log_file();
    }
    file = *chosen;
  }
  create_parent_folder(file);
  ScriptLoggingSetup setup;
  setup.script_file = std::string(script_file);
  setup.log_context = announce_log_context(script_file);
  setup.verbose = verbose;
  setup.passthrough_prefixes = passthrough_prefixes.value_or(std::vector<std::string>{});
  setup.log_file = path_to_utf8(file);
  return setup;
}

}  // namespace runtime

#pragma once

// The control lines with which a task talks to the launcher besides its
// ordinary output: the log-context announcement and the progress events.
// Writer side for the tasks, and the launcher's handling of one received line
// as a pure function whose result says what the window has to do.

#include "runtime/text.h"

#include <string>
#include <string_view>

namespace runtime {

inline constexpr std::string_view LOG_CONTEXT_CONTROL_PREFIX = "@@LOG_CONTEXT@@";
inline constexpr std::string_view PROGRESS_CONTROL_PREFIX = "@@PROGRESS@@";
inline constexpr std::string_view PROGRESS_DONE_LINE = "@@PROGRESS@@DONE";

// The context name the writer announces: the file name stem of a path,
// lower case, everything but a–z, 0–9 and "_" turned into single
// underscores, none at the ends; "child_script" when nothing is left.
std::string normalize_log_context_name(std::string_view value);

// The launcher's rule: the same without taking the file name stem.
std::string normalize_reader_context_name(std::string_view value);

// The context the launcher starts a child's lines under: the reader's rule
// applied to the stem of the task's path.
std::string context_name_for_task_path(const fs::path& task_path);

// TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL is set and, trimmed and lower-cased,
// none of "", "0", "no", "off", "false".
bool log_context_protocol_enabled();

// PROGRESS_MODE, trimmed and lower-cased, is one of "ui", "ui1", "ui2",
// "event", "events", "launcher".
bool progress_events_enabled();

// Prints "@@LOG_CONTEXT@@ {name}" on the standard output stream and flushes it
// when the protocol is switched on; returns the name either way.
std::string announce_log_context(std::string_view value);

// "@@PROGRESS@@1 {text}" / "@@PROGRESS@@2 {text}" and "@@PROGRESS@@DONE" on
// the standard output stream, flushed at once.
void emit_progress_line(int line_number, std::string_view text);
void emit_progress_done();

// What the launcher does with one line of its child.
enum class ChildLineKind {
  ignore,          // nothing (an empty line, a context line without a name)
  set_context,     // text: the new active context
  set_progress,    // progress_line 1 or 2 gets text; show both progress lines
  clear_progress,  // empty and hide both progress lines
  hide_progress,   // hide both progress lines, keep their texts
  log,             // text: the line to log under the active context
};

struct ChildLineAction {
  ChildLineKind kind = ChildLineKind::ignore;
  int progress_line = 0;
  std::string text;

  bool operator==(const ChildLineAction&) const = default;
};

// One line from either stream of the child, with or without its line end.
ChildLineAction handle_child_output_line(std::string_view line);

}  // namespace runtime

#pragma once

// Qt's own messages (a missing font, a style sheet it cannot parse, a failed
// platform call) go into the process's log file instead of only to a standard
// error stream nobody reads: as diagnostic lines, and as error lines when Qt
// calls them critical or fatal. Safe from any thread: the lines go through the
// task-side append, never through a window's console.

#include <string>
#include <string_view>

#include <QtGlobal>

namespace runtime {

enum class QtLogLines {
  launcher,  // structured lines of the launcher's logger
  task,      // the task-side logger's plain lines
};

// The line a Qt message becomes in the log file, before the file's own time stamp.
std::string qt_message_log_line(QtMsgType type, std::string_view message, QtLogLines lines);

// Installs the handler for this process (Qt has one handler per process, so
// the entry installs it once, before the application object); critical and
// fatal messages still reach the standard error stream as well.
void install_qt_message_log(QtLogLines lines);

}  // namespace runtime

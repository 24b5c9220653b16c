#pragma once

// The live log view of the launcher and the setup wizard: one structured,
// coloured line per append, a bounded number of lines, and a view that
// follows the end only while the user is at the bottom.
//
// A child's output arrives in bursts of many lines within one turn of the
// event loop. The console parses each line at once but inserts the lines of a
// burst into the document together, with one edit and one scroll, when the
// event loop next runs (nothing could be painted before that anyway). Code
// that reads the document right after appending calls flush_pending() first.

#include "ui_material3/log_line.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>

#include <deque>
#include <optional>

namespace ui_material3 {

inline constexpr int DEFAULT_LOG_MAX_LINES = 5000;

class M3LogConsole : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit M3LogConsole(QWidget* parent = nullptr, const std::optional<QString>& mono_font = std::nullopt,
                        int max_lines = DEFAULT_LOG_MAX_LINES);

  // tag is the caller's level for the line; it takes part in the level
  // resolution but a level written in the line usually wins.
  void append_log_event(const QString& tag, const QString& text);
  void append_line(const QString& text);

  // Inserts the lines appended since the last turn of the event loop.
  void flush_pending();
  // Also drops lines that are not in the document yet.
  void clear();

  bool auto_scroll() const { return auto_scroll_; }

 private:
  struct Formats {
    QTextCharFormat line;
    QTextCharFormat level;
    QTextCharFormat timestamp;
    QTextCharFormat context;
  };
  const Formats& formats_for(const QString& level);
  void track_scroll(int value);

  bool auto_scroll_ = true;
  bool flush_posted_ = false;
  std::deque<LogLineView> pending_;
  std::vector<std::pair<QString, Formats>> formats_;
};

}  // namespace ui_material3

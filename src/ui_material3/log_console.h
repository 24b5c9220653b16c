#pragma once

// The live log view of the launcher and the setup wizard: one structured,
// coloured line per append, a bounded number of lines, and a view that
// follows the end only while the user is at the bottom.

#include "ui_material3/log_line.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>

#include <optional>
#include <vector>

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

  bool auto_scroll() const { return auto_scroll_; }

 private:
  struct Formats {
    QTextCharFormat line;
    QTextCharFormat level;
    QTextCharFormat timestamp;
    QTextCharFormat context;
  };
  const Formats& formats_for(const QString& level);
  void insert_lines(const std::vector<LogLineView>& lines);
  void track_scroll(int value);

  bool auto_scroll_ = true;
  std::vector<std::pair<QString, Formats>> formats_;
};

}  // namespace ui_material3

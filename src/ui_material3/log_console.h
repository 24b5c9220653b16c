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

#include <QColor>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextCursor>

#include <QFrame>

#include <deque>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

namespace ui_material3 {

inline constexpr int DEFAULT_LOG_MAX_LINES = 5000;

class M3LogConsole;

// Which lines the console shows; the others stay in the document, hidden.
enum class LevelFilter { All, WarningsAndErrors, Errors };

// The console's find bar, laid over its top edge: the text, previous/next,
// the number of matches and the current one. Every match is highlighted in
// the colours the style sheet gives the bar's match properties; without a
// sheet, in the palette's highlight.
class M3LogFindBar : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QColor matchBackground MEMBER match_background_)
  Q_PROPERTY(QColor matchForeground MEMBER match_foreground_)
  Q_PROPERTY(QColor currentBackground MEMBER current_background_)
  Q_PROPERTY(QColor currentForeground MEMBER current_foreground_)

 public:
  explicit M3LogFindBar(M3LogConsole* console);

  QLineEdit* field() const { return field_; }
  QLabel* count_label() const { return count_; }
  QToolButton* previous_button() const { return previous_; }
  QToolButton* next_button() const { return next_; }
  int match_count() const { return static_cast<int>(matches_.size()); }
  // Zero-based; -1 without a match.
  int current_match() const { return current_; }

  void open();
  // Esc closes it too, wherever the focus is in the window, while it is open.
  void close_bar();
  void find_next();
  void find_previous();
  // Finds the matches again in the document as it is now.
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show_matches();
  // Only the matches on screen are painted: a flood with a thousand
  // highlighted matches would be laid out again at every burst otherwise.
  void paint_visible_matches();
  QTextCursor match_cursor(int index) const;
  void go_to(int index);

  struct MatchLook {
    QTextCharFormat all;
    QTextCharFormat current;
  };
  MatchLook match_look() const;

  M3LogConsole* console_;
  QLineEdit* field_;
  QToolButton* previous_;
  QToolButton* next_;
  QToolButton* close_;
  QLabel* count_;
  std::vector<int> matches_;  // document positions of the matches' starts
  int match_length_ = 0;
  int current_ = -1;
  QColor match_background_;
  QColor match_foreground_;
  QColor current_background_;
  QColor current_foreground_;
};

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

  // True while the view follows the newest line: at start, and whenever the
  // reader is at the bottom. A reader who scrolled up stays on the lines he
  // reads while new ones arrive and old ones fall off the top.
  bool auto_scroll() const { return auto_scroll_; }
  // Shown over the lower right corner of the log while it does not follow.
  QPushButton* newest_button() const { return newest_; }
  // Scrolls to the newest line and follows it again.
  void follow_newest();

  // Off by default.
  bool wrap_lines() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
  void set_wrap_lines(bool wrap);

  M3LogFindBar* find_bar() const { return find_bar_; }
  LevelFilter level_filter() const { return filter_; }
  void set_level_filter(LevelFilter filter);
  // The console's context menu for a point in the viewport; the caller owns it.
  QMenu* make_context_menu(const QPoint& viewport_pos);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class M3LogFindBar;
  void place_find_bar();
  void place_newest_button();
  void set_following(bool following);
  void keep_following(int maximum);
  struct Formats {
    QTextCharFormat line;
    QTextCharFormat level;
    QTextCharFormat timestamp;
    QTextCharFormat context;
  };
  const Formats& formats_for(const QString& level);
  void track_scroll(int value);

  bool auto_scroll_ = true;
  // Set while the console moves the view itself, so that the steps of an
  // insertion are not taken for the reader's scrolling.
  bool moving_view_ = false;
  bool flush_posted_ = false;
  std::deque<LogLineView> pending_;
  std::vector<std::pair<QString, Formats>> formats_;
  M3LogFindBar* find_bar_ = nullptr;
  QPushButton* newest_ = nullptr;
  LevelFilter filter_ = LevelFilter::All;
  // Matches are found again a moment after new lines arrive, not per burst.
  QTimer* refind_timer_ = nullptr;
};

}  // namespace ui_material3

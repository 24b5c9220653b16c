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

#include <array>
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
// The text the console keeps, counted as the document holds it (two bytes a
// character): a child printing very long lines would otherwise fill the
// memory long before the line limit is reached.
inline constexpr qsizetype DEFAULT_LOG_MAX_TEXT_BYTES = qsizetype{16} * 1024 * 1024;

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
  // Typing shows the first match from the top of the view down (else the
  // last one above it) at once.
  void search_typed();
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
  struct Match {
    int position;  // in the document
    int length;
    bool operator<(int at) const { return position < at; }
  };
  std::vector<Match> matches_;
  int current_ = -1;
  QColor match_background_;
  QColor match_foreground_;
  QColor current_background_;
  QColor current_foreground_;
};

class M3LogConsole : public QPlainTextEdit {
  Q_OBJECT
  // Set by the theme's style sheet; lines already shown take new colours too.
  Q_PROPERTY(QColor logOk MEMBER log_ok_ NOTIFY coloursChanged)
  Q_PROPERTY(QColor logWarn MEMBER log_warn_ NOTIFY coloursChanged)
  Q_PROPERTY(QColor logErr MEMBER log_err_ NOTIFY coloursChanged)
  Q_PROPERTY(QColor logStep MEMBER log_step_ NOTIFY coloursChanged)
  Q_PROPERTY(QColor logDebug MEMBER log_debug_ NOTIFY coloursChanged)
  Q_PROPERTY(QColor logSys MEMBER log_sys_ NOTIFY coloursChanged)
  Q_PROPERTY(QColor logTimestamp MEMBER log_timestamp_ NOTIFY coloursChanged)
  Q_PROPERTY(QColor logContext MEMBER log_context_ NOTIFY coloursChanged)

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

  // Built on first use: most runs never search.
  M3LogFindBar* find_bar();
  bool has_find_bar() const { return find_bar_ != nullptr; }
  LevelFilter level_filter() const { return filter_; }
  void set_level_filter(LevelFilter filter);
  // Shown above the text while a filter hides lines, with their number, so
  // that an empty log never hides lines silently.
  QLabel* filter_notice() const { return filter_notice_; }
  int hidden_line_count() const;

  // The oldest lines go once the text is over this size; at least the
  // newest line stays.
  void set_max_text_bytes(qsizetype bytes);
  qsizetype max_text_bytes() const { return max_text_bytes_; }

  // The colours lines are drawn in now.
  LogColours colours() const;

  // The console's context menu for a point in the viewport; the caller owns it.
  QMenu* make_context_menu(const QPoint& viewport_pos);

 signals:
  void coloursChanged();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class M3LogFindBar;
  void place_find_bar();
  bool find_bar_open() const;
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
  void recolour();
  void update_filter_notice();
  // Lines to take from the top so that the document and what waits stay
  // within both limits.
  int blocks_to_remove() const;

  bool auto_scroll_ = true;
  // Set while the console moves the view itself, so that the steps of an
  // insertion are not taken for the reader's scrolling.
  bool moving_view_ = false;
  bool flush_posted_ = false;
  std::deque<LogLineView> pending_;
  qsizetype pending_chars_ = 0;
  qsizetype max_text_bytes_ = DEFAULT_LOG_MAX_TEXT_BYTES;
  // Lines in the document by rank (other, warning, error).
  std::array<int, 3> rank_counts_{};
  QLabel* filter_notice_ = nullptr;
  bool recolour_posted_ = false;
  QColor log_ok_, log_warn_, log_err_, log_step_, log_debug_, log_sys_, log_timestamp_, log_context_;
  std::vector<std::pair<QString, Formats>> formats_;
  M3LogFindBar* find_bar_ = nullptr;
  QPushButton* newest_ = nullptr;
  LevelFilter filter_ = LevelFilter::All;
  // Matches are found again a moment after new lines arrive, not per burst.
  QTimer* refind_timer_ = nullptr;
};

}  // namespace ui_material3

#include "ui_material3/log_console.h"

#include "ui_material3/kit_resources.h"
#include "ui_material3/tokens.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace ui_material3 {

namespace {

QString bracketed(const QString& field) { return QLatin1Char('[') + field + QLatin1String("] "); }

}  // namespace

M3LogConsole::M3LogConsole(QWidget* parent, const std::optional<QString>& mono_font, int max_lines)
    : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("m3LogConsole"));
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font(mono_font && !mono_font->isEmpty() ? *mono_font
                                                : QString::fromUtf8(DEFAULT_MONO_FONT.data(), DEFAULT_MONO_FONT.size()));
  font.setStyleHint(QFont::Monospace);
  setFont(font);
  setMaximumBlockCount(std::max(widget_resources().log_min_lines, max_lines));
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &M3LogConsole::track_scroll);
}

void M3LogConsole::append_line(const QString& text) { append_log_event(QStringLiteral("STEP"), text); }

void M3LogConsole::append_log_event(const QString& tag, const QString& text) {
  std::optional<LogLineView> view = parse_log_line(tag, text);
  if (!view) return;
  pending_.push_back(std::move(*view));
  // Lines the limit would push out again at once never need inserting; the
  // trailing empty block takes one place of the limit.
  if (const int limit = maximumBlockCount(); limit > 0) {
    while (static_cast<int>(pending_.size()) > limit - 1) pending_.pop_front();
  }
  if (!flush_posted_) {
    flush_posted_ = true;
    QMetaObject::invokeMethod(this, &M3LogConsole::flush_pending, Qt::QueuedConnection);
  }
}

void M3LogConsole::clear() {
  pending_.clear();
  QPlainTextEdit::clear();
}

const M3LogConsole::Formats& M3LogConsole::formats_for(const QString& level) {
  for (const auto& [word, formats] : formats_) {
    if (word == level) return formats;
  }
  const LevelColours& colours = level_colours(level);
  Formats formats;
  formats.line.setForeground(QColor(colours.line));
  formats.level = formats.line;
  formats.level.setFontWeight(QFont::DemiBold);
  formats.timestamp.setForeground(QColor(colours.timestamp));
  formats.context.setForeground(QColor(colours.context));
  formats_.emplace_back(level, formats);
  return formats_.back().second;
}

void M3LogConsole::flush_pending() {
  flush_posted_ = false;
  if (pending_.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  const int remembered = bar->value();
  cursor.beginEditBlock();
  // Make room at the top before inserting. The document would trim itself
  // after the edit, but it walks the doomed lines block by block and lays
  // each out again first; removing them as one range costs no layout.
  QTextDocument* doc = document();
  const int excess = std::min(doc->blockCount() + static_cast<int>(pending_.size()) - maximumBlockCount(),
                              doc->blockCount() - 1);
  if (maximumBlockCount() > 0 && excess > 0) {
    QTextCursor top(doc);
    top.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    top.removeSelectedText();
  }
  for (const LogLineView& line : pending_) {
    const Formats& formats = formats_for(line.level);
    if (line.has_record) {
      cursor.insertText(bracketed(line.timestamp), formats.timestamp);
      cursor.insertText(bracketed(line.context), formats.context);
      cursor.insertText(bracketed(line.level), formats.level);
    }
    cursor.insertText(line.message, formats.line);
    cursor.insertBlock();
  }
  cursor.endEditBlock();
  pending_.clear();
  setTextCursor(cursor);
  if (auto_scroll_) {
    bar->setValue(bar->maximum());
  } else {
    bar->setValue(remembered);
  }
}

void M3LogConsole::track_scroll(int value) { auto_scroll_ = value >= verticalScrollBar()->maximum() - 2; }

}  // namespace ui_material3

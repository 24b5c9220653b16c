#include "ui_material3/log_console.h"

#include "ui_material3/apply.h"
#include "ui_material3/kit_resources.h"
#include "ui_material3/tokens.h"
#include "ui_material3/widgets.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace ui_material3 {

namespace {

QString bracketed(const QString& field) {
  return QLatin1Char('[') + field + QLatin1String("] ");
}

// Kept as the block's user state, so a filter change needs no parsing.
int level_rank(const QString& level) {
  if (level == u"ERR") return 2;
  if (level == u"WARN") return 1;
  return 0;
}

bool shown_under(LevelFilter filter, int rank) {
  switch (filter) {
    case LevelFilter::Errors:
      return rank >= 2;
    case LevelFilter::WarningsAndErrors:
      return rank >= 1;
    case LevelFilter::All:
      break;
  }
  return true;
}

// The characters a line takes in the document, its line end included.
qsizetype shown_length(const LogLineView& line) {
  qsizetype length = line.message.size() + 1;
  if (line.has_record) length += line.timestamp.size() + line.context.size() + line.level.size() + 9;
  return length;
}

constexpr int kColourRole = QTextFormat::UserProperty + 1;
// Where a line's wrapped continuation starts: under this character of its
// first line.
constexpr int kHangingIndent = QTextFormat::UserProperty + 2;

// The plain-text layout places every line of a wrapped block at the left
// margin and ignores block margins; this one lays a wrapped block out again
// with its continuation lines moved in by the block's hanging indent.
class HangingIndentLayout : public QPlainTextDocumentLayout {
 public:
  using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

  QRectF blockBoundingRect(const QTextBlock& block) const override {
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    QTextLayout* layout = block.layout();
    const int under = block.blockFormat().intProperty(kHangingIndent);
    const qreal margin = document()->documentMargin();
    if (layout == nullptr || layout->lineCount() < 2 || under <= 0 || under >= layout->lineAt(0).textLength())
      return rect;
    // The width every line of the block was given.
    const qreal width = layout->lineAt(0).width();
    const qreal indent = layout->lineAt(0).cursorToX(under) - layout->lineAt(0).x();
    // In a window too narrow for it the indent would leave a sliver.
    if (width - indent < width / 4) return rect;
    if (layout->lineAt(1).x() > margin) return rect;  // laid out with the indent already
    layout->beginLayout();
    qreal height = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      const qreal x = line.lineNumber() == 0 ? 0 : indent;
      line.setLeadingIncluded(true);
      line.setLineWidth(width - x);
      line.setPosition(QPointF(margin + x, height));
      height += line.height();
    }
    layout->endLayout();
    const_cast<QTextBlock&>(block).setLineCount(block.isVisible() ? layout->lineCount() : 0);
    rect.setHeight(height);
    return rect;
  }
};

}  // namespace

M3LogConsole::M3LogConsole(QWidget* parent, const std::optional<QString>& mono_font, int max_lines)
    : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("m3LogConsole"));
  setReadOnly(true);
  // The view connects to its document's layout when given the document, so
  // the layout is in place before.
  auto* doc = new QTextDocument(this);
  doc->setDocumentLayout(new HangingIndentLayout(doc));
  setDocument(doc);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font(mono_font && !mono_font->isEmpty()
                 ? *mono_font
                 : QString::fromUtf8(DEFAULT_MONO_FONT.data(), DEFAULT_MONO_FONT.size()));
  font.setStyleHint(QFont::Monospace);
  setFont(font);
  setMaximumBlockCount(std::max(widget_resources().log_min_lines, max_lines));
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &M3LogConsole::track_scroll);
  // The view scrolls itself for the cursor (keys, a match found) with the
  // scroll bar's signals blocked; it reports that scrolling as an update.
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) {
    if (dy != 0) track_scroll(verticalScrollBar()->value());
  });
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) { keep_following(maximum); });

  newest_ = new M3Button(QStringLiteral("↓ nejnovější"), QStringLiteral("filled"), this);
  newest_->setObjectName(QStringLiteral("m3LogNewest"));
  newest_->setToolTip(QStringLiteral("Přejít na nejnovější řádek a dál ho sledovat"));
  newest_->setFocusPolicy(Qt::NoFocus);
  newest_->hide();
  connect(newest_, &QPushButton::clicked, this, &M3LogConsole::follow_newest);

  filter_notice_ = new QLabel(this);
  filter_notice_->setObjectName(QStringLiteral("m3LogFilterNotice"));
  filter_notice_->hide();

  const LogColours initial = log_colours(build_tokens());
  log_ok_ = initial.ok;
  log_warn_ = initial.warn;
  log_err_ = initial.err;
  log_step_ = initial.step;
  log_debug_ = initial.debug;
  log_sys_ = initial.sys;
  log_timestamp_ = initial.timestamp;
  log_context_ = initial.context;
  // The sheet sets the colours one by one; the lines are recoloured once.
  connect(this, &M3LogConsole::coloursChanged, this, [this] {
    if (recolour_posted_) return;
    recolour_posted_ = true;
    QMetaObject::invokeMethod(this, &M3LogConsole::recolour, Qt::QueuedConnection);
  });

  // The whole window's Ctrl+F: the log is where a technician searches.
  auto* find = new QShortcut(QKeySequence::Find, this);
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, [this] { find_bar()->open(); });
}

M3LogFindBar* M3LogConsole::find_bar() {
  if (find_bar_ == nullptr) {
    find_bar_ = new M3LogFindBar(this);
    find_bar_->hide();
    refind_timer_ = new QTimer(this);
    refind_timer_->setSingleShot(true);
    refind_timer_->setInterval(150);
    connect(refind_timer_, &QTimer::timeout, find_bar_, &M3LogFindBar::refresh);
  }
  return find_bar_;
}

bool M3LogConsole::find_bar_open() const {
  return find_bar_ != nullptr && find_bar_->isVisible();
}

LogColours M3LogConsole::colours() const {
  return {log_ok_, log_warn_, log_err_, log_step_, log_debug_, log_sys_, log_timestamp_, log_context_};
}

int M3LogConsole::hidden_line_count() const {
  int hidden = 0;
  for (int rank = 0; rank < static_cast<int>(rank_counts_.size()); ++rank) {
    if (!shown_under(filter_, rank)) hidden += rank_counts_[static_cast<std::size_t>(rank)];
  }
  return hidden;
}

void M3LogConsole::update_filter_notice() {
  const bool filtered = filter_ != LevelFilter::All;
  if (filtered) {
    const QString name =
        filter_ == LevelFilter::Errors ? QStringLiteral("Jen chyby") : QStringLiteral("Jen varování a chyby");
    filter_notice_->setText(QStringLiteral("Filtr „%1“: skryto řádků: %2").arg(name).arg(hidden_line_count()));
  }
  if (filter_notice_->isHidden() == filtered) {
    filter_notice_->setVisible(filtered);
    place_find_bar();
  }
}

void M3LogConsole::set_max_text_bytes(qsizetype bytes) {
  max_text_bytes_ = std::max<qsizetype>(bytes, 2);
}

void M3LogConsole::set_level_filter(LevelFilter filter) {
  if (filter == filter_) return;
  filter_ = filter;
  flush_pending();
  QTextDocument* doc = document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    // The empty block after the last line keeps the old user state of -1.
    block.setVisible(block.userState() < 0 || shown_under(filter_, block.userState()));
  }
  doc->markContentsDirty(0, doc->characterCount());
  update_filter_notice();
  viewport()->update();
  if (auto_scroll_) {
    follow_newest();
  }
  if (find_bar_open()) {
    find_bar_->refresh();
  }
}

QMenu* M3LogConsole::make_context_menu(const QPoint& viewport_pos) {
  auto* menu = new QMenu(this);
  const QTextBlock block = cursorForPosition(viewport_pos).block();
  QAction* copy_line = menu->addAction(QStringLiteral("Kopírovat řádek"));
  copy_line->setEnabled(block.isValid() && !block.text().isEmpty());
  connect(copy_line, &QAction::triggered, this, [text = block.text()] { QGuiApplication::clipboard()->setText(text); });
  QAction* copy_all = menu->addAction(QStringLiteral("Kopírovat vše"));
  connect(copy_all, &QAction::triggered, this, [this] {
    flush_pending();
    QGuiApplication::clipboard()->setText(toPlainText());
  });
  QAction* select_all = menu->addAction(QStringLiteral("Vybrat vše"));
  connect(select_all, &QAction::triggered, this, &QPlainTextEdit::selectAll);
  menu->addSeparator();
  auto* filters = new QActionGroup(menu);
  const std::pair<const char*, LevelFilter> choices[] = {{"Zobrazit vše", LevelFilter::All},
                                                         {"Jen varování a chyby", LevelFilter::WarningsAndErrors},
                                                         {"Jen chyby", LevelFilter::Errors}};
  for (const auto& [text, filter] : choices) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setCheckable(true);
    action->setChecked(filter == filter_);
    filters->addAction(action);
    connect(action, &QAction::triggered, this, [this, f = filter] { set_level_filter(f); });
  }
  menu->addSeparator();
  QAction* wrap = menu->addAction(QStringLiteral("Zalamovat řádky"));
  wrap->setCheckable(true);
  wrap->setChecked(wrap_lines());
  connect(wrap, &QAction::toggled, this, &M3LogConsole::set_wrap_lines);
  return menu;
}

void M3LogConsole::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = make_context_menu(event->pos());
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void M3LogConsole::set_wrap_lines(bool wrap) {
  setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void M3LogConsole::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  place_find_bar();
}

void M3LogConsole::place_newest_button() {
  const QRect area = viewport()->geometry();
  const QSize wanted = newest_->sizeHint();
  const int margin = spacing().sm;
  newest_->setGeometry(area.right() - margin - wanted.width() + 1, area.bottom() - margin - wanted.height() + 1,
                       wanted.width(), wanted.height());
}

void M3LogConsole::follow_newest() {
  QScrollBar* bar = verticalScrollBar();
  moving_view_ = true;
  bar->setValue(bar->maximum());
  moving_view_ = false;
  set_following(true);
}

void M3LogConsole::set_following(bool following) {
  auto_scroll_ = following;
  if (newest_->isHidden() == following) return;
  if (!following) {
    place_newest_button();
    newest_->raise();
  }
  newest_->setVisible(!following);
}

void M3LogConsole::track_scroll(int value) {
  if (moving_view_) return;
  set_following(value >= verticalScrollBar()->maximum() - 2);
}

// The end moves without the value changing when lines are laid out anew
// (wrapping switched, the width changed, a filter applied): a view that
// follows goes with it.
void M3LogConsole::keep_following(int maximum) {
  if (moving_view_ || !auto_scroll_) return;
  moving_view_ = true;
  verticalScrollBar()->setValue(maximum);
  moving_view_ = false;
}

// The open bar and the filter notice take strips above the text instead of
// covering its first lines, where the match just found may stand.
void M3LogConsole::place_find_bar() {
  const QRect area = contentsRect();
  int top = 0;
  if (find_bar_ != nullptr && !find_bar_->isHidden()) {
    const QSize wanted = find_bar_->sizeHint();
    const int width = std::min(area.width(), std::max(wanted.width(), 360));
    find_bar_->setGeometry(area.right() - width + 1, area.top(), width, wanted.height());
    top += wanted.height();
  }
  if (!filter_notice_->isHidden()) {
    const int height = filter_notice_->sizeHint().height();
    filter_notice_->setGeometry(area.left(), area.top() + top, area.width(), height);
    top += height;
  }
  if (viewportMargins().top() != top) setViewportMargins(0, top, 0, 0);
  place_newest_button();
}

void M3LogConsole::append_line(const QString& text) {
  append_log_event(QStringLiteral("STEP"), text);
}

void M3LogConsole::append_log_event(const QString& tag, const QString& text) {
  std::optional<LogLineView> view = parse_log_line(tag, text);
  if (!view) return;
  pending_chars_ += shown_length(*view);
  pending_.push_back(std::move(*view));
  // Lines a limit would push out again at once never need inserting; the
  // trailing empty block takes one place of the line limit.
  const int limit = maximumBlockCount();
  while (pending_.size() > 1 &&
         ((limit > 0 && static_cast<int>(pending_.size()) > limit - 1) || pending_chars_ * 2 > max_text_bytes_)) {
    pending_chars_ -= shown_length(pending_.front());
    pending_.pop_front();
  }
  if (!flush_posted_) {
    flush_posted_ = true;
    QMetaObject::invokeMethod(this, &M3LogConsole::flush_pending, Qt::QueuedConnection);
  }
}

void M3LogConsole::clear() {
  pending_.clear();
  pending_chars_ = 0;
  rank_counts_ = {};
  moving_view_ = true;
  QPlainTextEdit::clear();
  moving_view_ = false;
  // Nothing is left to scroll through.
  set_following(true);
  update_filter_notice();
}

const M3LogConsole::Formats& M3LogConsole::formats_for(const QString& level) {
  for (const auto& [word, formats] : formats_) {
    if (word == level) return formats;
  }
  const LogColours colours = this->colours();
  Formats formats;
  formats.line.setForeground(colours.for_level(level));
  formats.line.setProperty(kColourRole, level);
  formats.level = formats.line;
  formats.level.setFontWeight(QFont::DemiBold);
  formats.timestamp.setForeground(colours.timestamp);
  formats.timestamp.setProperty(kColourRole, QStringLiteral("timestamp"));
  formats.context.setForeground(colours.context);
  formats.context.setProperty(kColourRole, QStringLiteral("context"));
  formats_.emplace_back(level, formats);
  return formats_.back().second;
}

// Every piece of text carries the name of its colour, so a new theme finds
// what to paint each in without parsing the lines again.
void M3LogConsole::recolour() {
  recolour_posted_ = false;
  formats_.clear();
  const LogColours colours = this->colours();
  struct Piece {
    int position;
    int length;
    QColor colour;
  };
  std::vector<Piece> pieces;
  QTextDocument* doc = document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QString role = fragment.charFormat().stringProperty(kColourRole);
      if (role.isEmpty()) continue;
      const QColor colour = role == u"timestamp" ? colours.timestamp
                            : role == u"context" ? colours.context
                                                 : colours.for_level(role);
      if (fragment.charFormat().foreground().color() != colour)
        pieces.push_back({fragment.position(), fragment.length(), colour});
    }
  }
  if (pieces.empty()) return;
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  for (const Piece& piece : pieces) {
    cursor.setPosition(piece.position);
    cursor.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
    QTextCharFormat colour;
    colour.setForeground(piece.colour);
    cursor.mergeCharFormat(colour);
  }
  cursor.endEditBlock();
}

int M3LogConsole::blocks_to_remove() const {
  const QTextDocument* doc = document();
  // The trailing empty block stays, as does the last line when nothing waits.
  const int removable = doc->blockCount() - 1;
  int by_lines = 0;
  if (const int limit = maximumBlockCount(); limit > 0) {
    by_lines = std::max(0, doc->blockCount() + static_cast<int>(pending_.size()) - limit);
  }
  qsizetype excess = (doc->characterCount() + pending_chars_) * 2 - max_text_bytes_;
  int by_bytes = 0;
  for (QTextBlock block = doc->begin(); excess > 0 && by_bytes < removable; block = block.next()) {
    excess -= qsizetype{block.length()} * 2;
    ++by_bytes;
  }
  return std::min(std::max(by_lines, by_bytes), removable);
}

void M3LogConsole::flush_pending() {
  flush_posted_ = false;
  if (pending_.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  QTextDocument* doc = document();
  const bool following = auto_scroll_;
  // A reader who scrolled up keeps the line at the top of the view, counted
  // from its block, when lines above it fall off.
  const QTextBlock top = firstVisibleBlock();
  const int top_number = top.blockNumber();
  const int top_offset = bar->value() - top.firstLineNumber();
  moving_view_ = true;
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  // Make room at the top before inserting. The document would trim itself
  // after the edit, but it walks the doomed lines block by block and lays
  // each out again first; removing them as one range costs no layout.
  const int removed = blocks_to_remove();
  if (removed > 0) {
    QTextBlock gone = doc->begin();
    for (int i = 0; i < removed; ++i, gone = gone.next()) {
      if (gone.userState() >= 0) --rank_counts_[static_cast<std::size_t>(gone.userState())];
    }
    QTextCursor doomed(doc);
    doomed.setPosition(doc->findBlockByNumber(removed).position(), QTextCursor::KeepAnchor);
    doomed.removeSelectedText();
  }
  const int inserted_from = cursor.position();
  for (const LogLineView& line : pending_) {
    const Formats& formats = formats_for(line.level);
    // A wrapped line continues under its message, not under the timestamp,
    // so the fields stay a column of their own.
    const qsizetype prefix =
        line.has_record ? line.timestamp.size() + line.context.size() + line.level.size() + 9 : qsizetype{2};
    QTextBlockFormat hanging;
    hanging.setProperty(kHangingIndent, static_cast<int>(prefix));
    cursor.setBlockFormat(hanging);
    if (line.has_record) {
      cursor.insertText(bracketed(line.timestamp), formats.timestamp);
      cursor.insertText(bracketed(line.context), formats.context);
      cursor.insertText(bracketed(line.level), formats.level);
    }
    cursor.insertText(line.message, formats.line);
    QTextBlock block = cursor.block();
    const int rank = level_rank(line.level);
    block.setUserState(rank);
    ++rank_counts_[static_cast<std::size_t>(rank)];
    if (!shown_under(filter_, rank)) {
      block.setVisible(false);
    }
    cursor.insertBlock();
  }
  cursor.endEditBlock();
  if (filter_ != LevelFilter::All) {
    // Only the new lines need laying out again for their hidden blocks.
    doc->markContentsDirty(inserted_from, doc->characterCount() - inserted_from);
  }
  pending_.clear();
  pending_chars_ = 0;
  if (following) {
    setTextCursor(cursor);
    bar->setValue(bar->maximum());
  } else if (top_number >= removed) {
    // The reader's cursor and selection stay where he put them.
    bar->setValue(doc->findBlockByNumber(top_number - removed).firstLineNumber() + top_offset);
  } else {
    bar->setValue(0);
  }
  moving_view_ = false;
  set_following(following || bar->value() >= bar->maximum() - 2);
  if (filter_ != LevelFilter::All) update_filter_notice();
  if (find_bar_open() && !refind_timer_->isActive()) {
    refind_timer_->start();
  }
}

M3LogFindBar::M3LogFindBar(M3LogConsole* console)
    : QFrame(console),
      console_(console),
      field_(new QLineEdit(this)),
      previous_(new QToolButton(this)),
      next_(new QToolButton(this)),
      close_(new QToolButton(this)),
      count_(new QLabel(this)) {
  setObjectName(QStringLiteral("m3LogFindBar"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  const Spacing space = spacing();
  row->setContentsMargins(gap::tight, space.xs, gap::tight, space.xs);
  row->setSpacing(space.xs);
  field_->setPlaceholderText(QStringLiteral("Hledat v logu"));
  field_->setToolTip(QStringLiteral("Hledat v logu (Ctrl+F), bez ohledu na velikost písmen a diakritiku"));
  field_->setClearButtonEnabled(true);
  previous_->setText(QStringLiteral("↑"));
  previous_->setToolTip(QStringLiteral("Předchozí (Shift+Enter)"));
  next_->setText(QStringLiteral("↓"));
  next_->setToolTip(QStringLiteral("Další (Enter)"));
  close_->setText(QStringLiteral("✕"));
  close_->setToolTip(QStringLiteral("Zavřít (Esc)"));
  count_->setObjectName(QStringLiteral("m3LogFindCount"));
  count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("0000 z 0000")));
  row->addWidget(field_, 1);
  row->addWidget(count_);
  row->addWidget(previous_);
  row->addWidget(next_);
  row->addWidget(close_);
  field_->installEventFilter(this);
  connect(field_, &QLineEdit::textChanged, this, &M3LogFindBar::search_typed);
  connect(field_, &QLineEdit::returnPressed, this, &M3LogFindBar::find_next);
  connect(previous_, &QToolButton::clicked, this, &M3LogFindBar::find_previous);
  connect(next_, &QToolButton::clicked, this, &M3LogFindBar::find_next);
  connect(close_, &QToolButton::clicked, this, &M3LogFindBar::close_bar);
  // Every vertical scroll, the scroll bar's and the view's own for the cursor.
  connect(console, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) {
    if (dy != 0 && isVisible()) paint_visible_matches();
  });
  // Only while the bar is shown: a shortcut of a hidden widget never fires,
  // so the key then goes where it would without the bar.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, &M3LogFindBar::close_bar);
}

void M3LogFindBar::open() {
  show();
  raise();
  console_->place_find_bar();
  field_->setFocus();
  field_->selectAll();
  refresh();
}

void M3LogFindBar::close_bar() {
  // The focus leaves with the bar only when it was in the bar; a technician
  // typing elsewhere keeps his place.
  const bool had_focus = isAncestorOf(QApplication::focusWidget());
  hide();
  console_->place_find_bar();
  matches_.clear();
  current_ = -1;
  console_->setExtraSelections({});
  if (had_focus) console_->setFocus();
}

// Shift+Enter must be caught before the field: it would report it as Enter
// (the next match) and pass it on as well.
bool M3LogFindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers().testFlag(Qt::ShiftModifier)) {
      find_previous();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void M3LogFindBar::refresh() {
  console_->flush_pending();
  const FoldedText wanted = fold_for_search(field_->text());
  // Keep the reader on the match they were at when new lines come in.
  const int remembered =
      current_ >= 0 && current_ < match_count() ? matches_[static_cast<std::size_t>(current_)].position : -1;
  matches_.clear();
  current_ = -1;
  if (!wanted.text.isEmpty()) {
    for (QTextBlock block = console_->document()->begin(); block.isValid(); block = block.next()) {
      if (!block.isVisible()) continue;
      const FoldedText line = fold_for_search(block.text());
      for (qsizetype at = line.text.indexOf(wanted.text); at >= 0;
           at = line.text.indexOf(wanted.text, at + wanted.text.size())) {
        const auto from = line.origin[static_cast<std::size_t>(at)];
        const auto to = line.origin[static_cast<std::size_t>(at + wanted.text.size())];
        matches_.push_back({block.position() + static_cast<int>(from), static_cast<int>(to - from)});
      }
    }
  }
  if (!matches_.empty()) {
    current_ = static_cast<int>(matches_.size()) - 1;
    if (remembered >= 0) {
      const auto next = std::lower_bound(matches_.begin(), matches_.end(), remembered);
      if (next != matches_.end()) current_ = static_cast<int>(next - matches_.begin());
    }
  }
  show_matches();
}

void M3LogFindBar::search_typed() {
  current_ = -1;
  refresh();
  if (matches_.empty()) return;
  const int top = console_->firstVisibleBlock().position();
  const auto first = std::lower_bound(matches_.begin(), matches_.end(), top);
  go_to(first != matches_.end() ? static_cast<int>(first - matches_.begin()) : match_count() - 1);
}

QTextCursor M3LogFindBar::match_cursor(int index) const {
  const Match& match = matches_[static_cast<std::size_t>(index)];
  QTextCursor at(console_->document());
  at.setPosition(match.position);
  at.setPosition(match.position + match.length, QTextCursor::KeepAnchor);
  return at;
}

void M3LogFindBar::find_next() {
  if (matches_.empty()) return;
  go_to((current_ + 1) % match_count());
}

void M3LogFindBar::find_previous() {
  if (matches_.empty()) return;
  go_to((current_ - 1 + match_count()) % match_count());
}

void M3LogFindBar::go_to(int index) {
  current_ = index;
  QTextCursor at = match_cursor(index);
  at.clearSelection();
  console_->setTextCursor(at);
  console_->ensureCursorVisible();
  show_matches();
}

void M3LogFindBar::show_matches() {
  paint_visible_matches();
  if (field_->text().isEmpty()) {
    count_->clear();
  } else if (matches_.empty()) {
    count_->setText(QStringLiteral("Nenalezeno"));
  } else {
    count_->setText(QStringLiteral("%1 z %2").arg(current_ + 1).arg(match_count()));
  }
}

M3LogFindBar::MatchLook M3LogFindBar::match_look() const {
  // The sheet sets the colours when the bar is polished; a console without
  // the kit's sheet uses the palette's selection colours.
  const QPalette& palette = console_->palette();
  const QColor highlight = palette.color(QPalette::Highlight);
  const QColor highlighted_text = palette.color(QPalette::HighlightedText);
  QColor faint_highlight = highlight;
  faint_highlight.setAlpha(0x60);
  MatchLook look;
  look.all.setBackground(match_background_.isValid() ? match_background_ : faint_highlight);
  if (match_foreground_.isValid()) look.all.setForeground(match_foreground_);
  look.current.setBackground(current_background_.isValid() ? current_background_ : highlight);
  look.current.setForeground(current_foreground_.isValid() ? current_foreground_ : highlighted_text);
  return look;
}

void M3LogFindBar::paint_visible_matches() {
  QList<QTextEdit::ExtraSelection> selections;
  if (isVisible() && !matches_.empty()) {
    const auto [all, current] = match_look();
    const int first = console_->cursorForPosition(QPoint(0, 0)).block().position();
    const QTextBlock last_block = console_->cursorForPosition(QPoint(0, console_->viewport()->height())).block();
    const int last = last_block.position() + last_block.length();
    const auto from = std::lower_bound(matches_.begin(), matches_.end(), first);
    for (auto it = from; it != matches_.end() && it->position <= last; ++it) {
      const int index = static_cast<int>(it - matches_.begin());
      selections.append({match_cursor(index), index == current_ ? current : all});
    }
  }
  console_->setExtraSelections(selections);
}

}  // namespace ui_material3

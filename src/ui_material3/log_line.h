#pragma once

// How the log console reads one line: the structured log line
// "[timestamp] [context] [level] message" (possibly nested, as the launcher
// wraps a task's own log lines), level tags in the message, and the one level
// and colours the line is shown with. Pure functions over Qt text, so tests
// and the fuzzer call them without any widget.

#include "ui_material3/tokens.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace ui_material3 {

// "OK", "ERR", "SYS", "STEP", "WARN", "DEBUG"; "HEADER" counts as STEP and
// "ERROR" as ERR. Anything else gives an empty text.
QString normalize_level(QStringView text);

struct LogRecord {
  QString timestamp;
  QString context;
  QString level;
  QString message;
};

// The innermost of up to four nested structured lines, or none.
std::optional<LogRecord> extract_log_record(QStringView line);

// A level tag ("[ok]", "[WARN]", ...) repeated right after itself, blanks
// between or not, kept once; anywhere in the text.
QString collapse_duplicate_level_tags(QStringView text);

struct LeadingLevels {
  QStringList levels;  // upper case, in order of appearance
  QString rest;
};
LeadingLevels take_leading_levels(QStringView message);

// What the console shows for one appended line.
struct LogLineView {
  bool has_record = false;
  QString timestamp;  // with a record only
  QString context;    // with a record only
  QString level;      // the resolved level, one of the six words
  QString message;
};

// None when nothing is to be shown (empty, or only line feeds).
std::optional<LogLineView> parse_log_line(QStringView tag, QStringView text);

// Text reduced for a search that ignores letter case and diacritics
// ("Novák" and "novak" read the same), with where each of its characters
// came from: origin[i] is the index in the original text of character i,
// and origin.back() the original length.
struct FoldedText {
  QString text;
  std::vector<qsizetype> origin;
};
FoldedText fold_for_search(QStringView text);

// The colours of a line's parts in one theme: a colour per level for the
// message and the level tag, and the muted ones of the timestamp and context.
struct LogColours {
  QColor ok, warn, err, step, debug, sys;
  QColor timestamp, context;
  // An unknown level word gets the colour of STEP.
  const QColor& for_level(QStringView level) const;
  bool operator==(const LogColours&) const = default;
};
LogColours log_colours(const Material3Tokens& tokens);

}  // namespace ui_material3

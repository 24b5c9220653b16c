#pragma once

// How the log console reads one line: the structured log line
// "[timestamp] [context] [level] message" (possibly nested, as the launcher
// wraps a task's own log lines), level tags in the message, and the one level
// and colours the line is shown with. Pure functions over Qt text, so tests
// and the fuzzer call them without any widget.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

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

struct LevelColours {
  QString line;  // "#RRGGBB"
  QString timestamp;
  QString context;
};
// Colours of a resolved level; an unknown word gets those of STEP.
const LevelColours& level_colours(QStringView level);

}  // namespace ui_material3

#include "ui_material3/log_line.h"

#include <algorithm>
#include <array>

namespace ui_material3 {

namespace {

// Bounds the unwrapping in extract_log_record; a fifth wrapper stays in the message as plain text.
constexpr int kMaxNesting = 4;
const std::array<QStringView, 6> kLevelWords = {u"OK", u"ERR", u"SYS", u"STEP", u"WARN", u"DEBUG"};

struct TagAt {
  QStringView word;  // upper case
  qsizetype end = 0;
};

// A level tag starting exactly at pos, any letter case.
std::optional<TagAt> level_tag_at(QStringView text, qsizetype pos) {
  if (pos >= text.size() || text[pos] != u'[') return std::nullopt;
  for (QStringView word : kLevelWords) {
    // The closing bracket's place follows from the word's length: for "[ok] x" at 0, OK gives
    // close 3 and end 4. Testing close against the size first also keeps the slice below in range.
    const qsizetype close = pos + 1 + word.size();
    if (close < text.size() && text[close] == u']' &&
        text.sliced(pos + 1, word.size()).compare(word, Qt::CaseInsensitive) == 0) {
      return TagAt{word, close + 1};
    }
  }
  return std::nullopt;
}

qsizetype skip_space(QStringView text, qsizetype pos) {
  while (pos < text.size() && text[pos].isSpace()) ++pos;
  return pos;
}

// "[field]" at pos with at least one character other than "]"; returns the
// field and moves pos past the bracket.
std::optional<QStringView> bracketed(QStringView text, qsizetype& pos) {
  if (pos >= text.size() || text[pos] != u'[') return std::nullopt;
  const qsizetype close = text.indexOf(u']', pos + 1);
  // An unclosed or empty bracket fails before pos is moved, so pos only advances on success.
  if (close < 0 || close == pos + 1) return std::nullopt;
  QStringView field = text.sliced(pos + 1, close - pos - 1);
  pos = close + 1;
  return field;
}

std::optional<LogRecord> match_record(QStringView text) {
  qsizetype pos = 0;
  const auto timestamp = bracketed(text, pos);
  // An unmoved skip_space means no blank follows the bracket. Blanks are required after the
  // timestamp and the context, but not between the level and the message.
  if (!timestamp || skip_space(text, pos) == pos) return std::nullopt;
  pos = skip_space(text, pos);
  const auto context = bracketed(text, pos);
  if (!context || skip_space(text, pos) == pos) return std::nullopt;
  pos = skip_space(text, pos);
  const auto level = bracketed(text, pos);
  if (!level) return std::nullopt;
  pos = skip_space(text, pos);
  return LogRecord{timestamp->trimmed().toString(), context->trimmed().toString(), level->trimmed().toString(),
                   text.sliced(pos).trimmed().toString()};
}

QString first_level_tag(QStringView text) {
  // Tries each opening bracket in turn, so "[x] [warn]" gives WARN although the first bracket is
  // no level.
  for (qsizetype pos = text.indexOf(u'['); pos >= 0; pos = text.indexOf(u'[', pos + 1)) {
    if (auto tag = level_tag_at(text, pos)) return tag->word.toString();
  }
  return {};
}

QString resolve_level(QStringView tag, QStringView line, const std::optional<LogRecord>& record,
                      const QStringList& leading) {
  const QString caller = normalize_level(tag);
  // An ERR from the caller outranks whatever the text says; other caller levels count only if the
  // text names none. With tag SYS, "[WARN] disk" becomes WARN.
  if (caller == u"ERR") return caller;
  for (const QString& word : leading) {
    if (QString level = normalize_level(word); !level.isEmpty()) return level;
  }
  if (record) {
    if (QString level = normalize_level(record->level); !level.isEmpty()) return level;
  }
  // Searches the whole original line, so an outer wrapper's level can still count when the
  // innermost record's level is not a known word.
  if (QString level = first_level_tag(line); !level.isEmpty()) return level;
  if (!caller.isEmpty()) return caller;
  return QStringLiteral("STEP");
}

}  // namespace

QString normalize_level(QStringView text) {
  const QString word = text.trimmed().toString().toUpper();
  if (word == u"HEADER") return QStringLiteral("STEP");
  if (word == u"ERROR") return QStringLiteral("ERR");
  for (QStringView level : kLevelWords) {
    if (word == level) return word;
  }
  return {};
}

std::optional<LogRecord> extract_log_record(QStringView line) {
  std::optional<LogRecord> record;
  QString current = line.trimmed().toString();
  if (current.isEmpty()) return record;
  // Each pass reads the previous message as a line of its own. "[t1] [a] [SYS] [t2] [b] [ERR] x"
  // first yields the message "[t2] [b] [ERR] x", then the record t2, b, ERR, x. The first pass
  // that fails leaves the last good record in place.
  for (int pass = 0; pass < kMaxNesting; ++pass) {
    std::optional<LogRecord> inner = match_record(current);
    if (!inner) break;
    record = std::move(inner);
    current = record->message;
  }
  return record;
}

QString collapse_duplicate_level_tags(QStringView text) {
  QString out;
  out.reserve(text.size());
  qsizetype pos = 0;
  while (pos < text.size()) {
    const auto tag = level_tag_at(text, pos);
    if (!tag) {
      out += text[pos++];
      continue;
    }
    out += text.sliced(pos, tag->end - pos);
    pos = tag->end;
    while (true) {
      const qsizetype next = skip_space(text, pos);
      const auto repeat = level_tag_at(text, next);
      // pos still sits right behind the last tag here, so blanks before other text are kept: "[ok]
      // [OK] done" becomes "[ok] done", with the first tag's spelling.
      if (!repeat || repeat->word != tag->word) break;
      pos = repeat->end;
    }
  }
  return out;
}

LeadingLevels take_leading_levels(QStringView message) {
  LeadingLevels result;
  qsizetype pos = skip_space(message, 0);
  while (const auto tag = level_tag_at(message, pos)) {
    result.levels.append(tag->word.toString());
    pos = skip_space(message, tag->end);
  }
  result.rest = message.sliced(pos).toString();
  return result;
}

std::optional<LogLineView> parse_log_line(QStringView tag, QStringView text) {
  while (!text.isEmpty() && text.back() == u'\n') text.chop(1);
  if (text.isEmpty()) return std::nullopt;

  const std::optional<LogRecord> record = extract_log_record(text);
  // source is a view into record or text, so record has to stay alive and unchanged while source
  // is used.
  const QStringView source = record ? QStringView(record->message) : text;
  const LeadingLevels leading = take_leading_levels(collapse_duplicate_level_tags(source));

  LogLineView view;
  view.level = resolve_level(tag, text, record, leading.levels);
  view.message = leading.rest.trimmed();
  // A line made only of tags would otherwise show nothing, so its collapsed tags become the
  // message. If that is empty too, as with a record without a message, the next step shows the
  // whole line.
  if (view.message.isEmpty()) view.message = collapse_duplicate_level_tags(source).trimmed();
  if (view.message.isEmpty()) view.message = text.toString();
  if (record) {
    view.has_record = true;
    view.timestamp = record->timestamp;
    view.context = record->context;
  }
  return view;
}

FoldedText fold_for_search(QStringView text) {
  FoldedText folded;
  folded.text.reserve(text.size());
  folded.origin.reserve(static_cast<std::size_t>(text.size()) + 1);
  qsizetype at = 0;
  while (at < text.size()) {
    const qsizetype start = at;
    char32_t code = text[at].unicode();
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(text[at], text[at + 1]);
      ++at;
    }
    ++at;
    if (code < 0x80) {
      folded.text += QChar(code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code);
      folded.origin.push_back(start);
      continue;
    }
    // Decomposed, a letter with a diacritic is the letter and combining
    // marks; the marks are dropped and the rest case-folded.
    const QString decomposed = text.sliced(start, at - start).toString().normalized(QString::NormalizationForm_KD);
    for (const QChar part : decomposed) {
      const QChar::Category category = part.category();
      if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
          category == QChar::Mark_Enclosing)
        continue;
      for (const QChar piece : QString(part).toCaseFolded()) {
        folded.text += piece;
        folded.origin.push_back(start);
      }
    }
  }
  folded.origin.push_back(text.size());
  return folded;
}

const QColor& LogColours::for_level(QStringView level) const {
  if (level == u"OK") return ok;
  if (level == u"WARN") return warn;
  if (level == u"ERR") return err;
  if (level == u"DEBUG") return debug;
  if (level == u"SYS") return sys;
  return step;
}

LogColours log_colours(const Material3Tokens& tokens) {
  auto colour = [](const std::string& hex) { return QColor(QString::fromStdString(hex)); };
  return {colour(tokens.log_ok),    colour(tokens.log_warn), colour(tokens.log_err),       colour(tokens.log_step),
          colour(tokens.log_debug), colour(tokens.log_sys),  colour(tokens.log_timestamp), colour(tokens.log_context)};
}

}  // namespace ui_material3

#include "ui_material3/log_line.h"

#include "support/contrast.h"

#include <gtest/gtest.h>

using namespace ui_material3;

namespace {

struct Expected {
  bool has_record;
  const char* timestamp;
  const char* context;
  const char* level;
  const char* message;
};

void expect_view(const char* tag, const QString& text, const Expected& e) {
  const auto view = parse_log_line(QString::fromUtf8(tag), text);
  ASSERT_TRUE(view.has_value()) << text.toStdString();
  EXPECT_EQ(view->has_record, e.has_record) << text.toStdString();
  EXPECT_EQ(view->timestamp.toStdString(), e.timestamp) << text.toStdString();
  EXPECT_EQ(view->context.toStdString(), e.context) << text.toStdString();
  EXPECT_EQ(view->level.toStdString(), e.level) << text.toStdString();
  EXPECT_EQ(view->message.toStdString(), e.message) << text.toStdString();
}

}  // namespace

TEST(LogLine, LevelNormalisation) {
  struct Case {
    const char* input;
    const char* level;
  } cases[] = {{"ok", "OK"},     {" Err ", "ERR"},   {"ERROR", "ERR"}, {"header", "STEP"}, {"sys", "SYS"},
               {"WARN", "WARN"}, {"debug", "DEBUG"}, {"step", "STEP"}, {"INFO", ""},       {"WARNING", ""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(normalize_level(QString::fromUtf8(c.input)).toStdString(), c.level) << c.input;
}

TEST(LogLine, LinesAsShown) {
  struct Case {
    const char* tag;
    const char* text;
    Expected expected;
  } cases[] = {
      // A task's own log line wrapped in the launcher's prefix: the inner record wins.
      {"STEP",
       "[2026-12-15 09:15:09] [launcher_app] [STEP] [2026-12-15 09:15:08] [posilani_sms] [OK] ✅ SMS odesláno",
       {true, "2026-12-15 09:15:08", "posilani_sms", "OK", "✅ SMS odesláno"}},
      // Duplicate leading tag collapsed, taken off and used as the level.
      {"STEP",
       "[2026-12-15 09:15:09] [launcher_app] [STEP] [OK] [OK] Hotovo",
       {true, "2026-12-15 09:15:09", "launcher_app", "OK", "Hotovo"}},
      {"STEP", "[t] [c] [STEP] [ok][OK]   hotovo  ", {true, "t", "c", "OK", "hotovo"}},
      // Only tags left: they stay as the message, repeats collapsed; the first gives the level.
      {"STEP", "[t] [c] [STEP] [WARN] [warn]", {true, "t", "c", "WARN", "[WARN]"}},
      {"STEP", "[t] [c] [STEP] [DEBUG][SYS]  [sys]", {true, "t", "c", "DEBUG", "[DEBUG][SYS]"}},
      // Three bracketed words after the prefix are a nested record themselves.
      {"STEP", "[t] [c] [STEP] [DEBUG] [SYS] [OK]", {true, "DEBUG", "SYS", "OK", "[t] [c] [STEP] [DEBUG] [SYS] [OK]"}},
      // The caller's ERR beats every tag; otherwise a tag anywhere beats the caller's tag.
      {"ERR", "Kopírování [OK] nedokončeno", {false, "", "", "ERR", "Kopírování [OK] nedokončeno"}},
      {"STEP", "Kopírování [OK] nedokončeno", {false, "", "", "OK", "Kopírování [OK] nedokončeno"}},
      {"err", "[t] [c] [OK] x", {true, "t", "c", "ERR", "x"}},
      // The record's level, normalised; a non-level word leaves it to the later rules.
      {"STEP",
       "[2026-12-15 09:15:09] [launcher_app] [ERROR] ❌ Chyba",
       {true, "2026-12-15 09:15:09", "launcher_app", "ERR", "❌ Chyba"}},
      {"STEP", "[t] [c] [HEADER] ====", {true, "t", "c", "STEP", "===="}},
      {"WARN", "[t] [c] [INFO] zpráva", {true, "t", "c", "WARN", "zpráva"}},
      {"STEP", "[t] [c] [INFO] zpráva [debug] konec", {true, "t", "c", "DEBUG", "zpráva [debug] konec"}},
      {"", "[t] [c] [INFO] zpráva", {true, "t", "c", "STEP", "zpráva"}},
      // Leading tags beat the record's level; the launcher's [SYS] mark becomes the level.
      {"STEP", "[t] [launcher_app] [STEP] [SYS] Spouštím úlohu", {true, "t", "launcher_app", "SYS", "Spouštím úlohu"}},
      {"STEP", "[t] [c] [WARN] [ok] [debug] x", {true, "t", "c", "OK", "x"}},
      // Plain lines.
      {"WARN", "⚠️ Málo místa na disku", {false, "", "", "WARN", "⚠️ Málo místa na disku"}},
      {"STEP", "  odsazený řádek  ", {false, "", "", "STEP", "odsazený řádek"}},
      {"STEP", "Hotovo\n\n\n", {false, "", "", "STEP", "Hotovo"}},
      // Not the structured pattern: blanks between the brackets, non-empty fields.
      {"STEP", "[a][b][OK] x", {false, "", "", "OK", "[a][b][OK] x"}},
      {"STEP", "[] [b] [c] x", {false, "", "", "STEP", "[] [b] [c] x"}},
      {"STEP", "[ ] [b] [c] x", {true, "", "b", "STEP", "x"}},
      // Blanks inside fields are trimmed; no blank needed before the message.
      {"STEP", "  [ t ]  [ c ]\t[ ok ]zpráva", {true, "t", "c", "OK", "zpráva"}},
  };
  for (const auto& c : cases) expect_view(c.tag, QString::fromUtf8(c.text), c.expected);
}

TEST(LogLine, AtMostFourNestedRecords) {
  QString line = QStringLiteral("[t5] [c5] [OK] poslední");
  for (int depth = 4; depth >= 1; --depth) {
    line = QStringLiteral("[t%1] [c%1] [%2] ")
               .arg(depth)
               .arg(depth == 4 ? QStringLiteral("WARN") : QStringLiteral("STEP")) +
           line;
  }
  // Four passes reach the record of depth 4; its message is the fifth line, unparsed.
  expect_view("STEP", line, {true, "t4", "c4", "WARN", "[t5] [c5] [OK] poslední"});

  const auto three = extract_log_record(QStringLiteral("[a] [b] [STEP] [c] [d] [OK] [e] [f] [SYS] jádro"));
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->timestamp, QStringLiteral("e"));
  EXPECT_EQ(three->message, QStringLiteral("jádro"));
  EXPECT_FALSE(extract_log_record(QStringLiteral("   ")).has_value());
}

TEST(LogLine, NothingToShow) {
  for (const char* text : {"", "\n", "\n\n\n"}) {
    EXPECT_FALSE(parse_log_line(u"STEP", QString::fromUtf8(text)).has_value()) << '"' << text << '"';
  }
  // A carriage return is not a line feed: the line is kept (and trimmed away).
  const auto cr = parse_log_line(u"STEP", QStringLiteral("x\r\n"));
  ASSERT_TRUE(cr.has_value());
  EXPECT_EQ(cr->message, QStringLiteral("x"));
}

TEST(LogLine, DuplicateTagsCollapseAnywhere) {
  struct Case {
    const char* input;
    const char* output;
  } cases[] = {
      {"a [WARN]  [warn] b [OK][OK] [ok] c", "a [WARN] b [OK] c"},
      {"[OK] x [OK]", "[OK] x [OK]"},          // not directly repeated
      {"[OK] [ERR] [OK]", "[OK] [ERR] [OK]"},  // different tags between
      {"[INFO] [INFO]", "[INFO] [INFO]"},      // not a level tag
      {"[SYS] [SYS] ", "[SYS] "},
      {"[STEP", "[STEP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collapse_duplicate_level_tags(QString::fromUtf8(c.input)).toStdString(), c.output) << c.input;
  }
  const LeadingLevels leading = take_leading_levels(u"  [ok] [Warn]rest [DEBUG]");
  EXPECT_EQ(leading.levels, QStringList({"OK", "WARN"}));
  EXPECT_EQ(leading.rest, QStringLiteral("rest [DEBUG]"));
}

// Every level must be readable on the log's background in both modes, and
// no two levels may look alike: a warning that reads as an error misleads.
TEST(LogLine, LevelColoursReadableAndDistinctInBothModes) {
  const QStringList levels = {"OK", "WARN", "ERR", "STEP", "DEBUG", "SYS"};
  for (const char* mode : {"dark", "light"}) {
    const Material3Tokens tokens = build_tokens(mode);
    const LogColours colours = log_colours(tokens);
    const QColor background(QString::fromStdString(tokens.surface_dim));
    for (const QString& level : levels) {
      const double ratio = test_support::contrast_ratio(colours.for_level(level), background);
      EXPECT_GE(ratio, 4.5) << mode << " " << level.toStdString();
    }
    EXPECT_GE(test_support::contrast_ratio(colours.timestamp, background), 4.5) << mode;
    EXPECT_GE(test_support::contrast_ratio(colours.context, background), 4.5) << mode;
    for (qsizetype i = 0; i < levels.size(); ++i) {
      for (qsizetype j = i + 1; j < levels.size(); ++j) {
        const double difference =
            test_support::colour_difference(colours.for_level(levels[i]), colours.for_level(levels[j]));
        EXPECT_GE(difference, 15.0) << mode << " " << levels[i].toStdString() << " vs " << levels[j].toStdString();
      }
    }
    EXPECT_EQ(colours.for_level(u"NO_SUCH_LEVEL"), colours.step) << mode;
  }
  EXPECT_NE(log_colours(build_tokens("dark")), log_colours(build_tokens("light")));
}

// The search text and each line are folded alike; the origins lead a match
// in the folded text back to the characters of the line.
TEST(LogLine, FoldingForSearchIgnoresCaseAndDiacritics) {
  struct Case {
    const char* text;
    const char* folded;
  } cases[] = {
      {"NOVÁK JAN", "novak jan"},
      {"Příliš žluťoučký kůň", "prilis zlutoucky kun"},
      {"ŘEHOŘ Ďáblík ŇŤ", "rehor dablik nt"},
      {"plain ascii 123 [OK]", "plain ascii 123 [ok]"},
      {"ﬁle Ｎo", "file no"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const FoldedText folded = fold_for_search(QString::fromUtf8(c.text));
    EXPECT_EQ(folded.text.toStdString(), c.folded) << c.text;
    ASSERT_EQ(folded.origin.size(), static_cast<std::size_t>(folded.text.size()) + 1) << c.text;
    EXPECT_EQ(folded.origin.back(), QString::fromUtf8(c.text).size()) << c.text;
  }
  // A decomposed "á" (a + combining acute) is two characters of the line
  // that fold to one; the match must cover both.
  const QString line = QStringLiteral("x Nova\u0301k y");
  const FoldedText folded = fold_for_search(line);
  const qsizetype at = folded.text.indexOf(QStringLiteral("novak"));
  ASSERT_EQ(at, 2);
  const qsizetype from = folded.origin[static_cast<std::size_t>(at)];
  const qsizetype to = folded.origin[static_cast<std::size_t>(at + 5)];
  EXPECT_EQ(line.mid(from, to - from), QStringLiteral("Nova\u0301k"));
}

#include "launcher/child_lines.h"
#include "launcher/task_runner.h"

#include <gtest/gtest.h>

using launcher::ChildLineSplitter;
using launcher::LineLevel;

namespace {

std::vector<std::string> split_in_pieces(const std::vector<std::string>& pieces, bool take_rest = true) {
  ChildLineSplitter splitter;
  std::vector<std::string> lines;
  for (const auto& piece : pieces) {
    splitter.feed(piece, lines);
  }
  if (take_rest) {
    if (auto rest = splitter.take_partial()) lines.push_back(*rest);
  }
  return lines;
}

}  // namespace

TEST(ChildLineSplitter, LineEndsOfEveryKind) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_in_pieces({"a\nb\r\nc\rd"}), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(split_in_pieces({"a\r\n\r\nb\n"}), (V{"a", "", "b"}));
  EXPECT_EQ(split_in_pieces({"a\vb\fc\x1c"
                             "d\x1d"
                             "e\x1e"
                             "f"}),
            (V{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(split_in_pieces({"a\u2028b\u2029c\u0085d"}), (V{"a", "b", "c", "d"}));
  // "ř" (C5 99) and "€" (E2 82 AC) are not line ends although they share lead bytes.
  EXPECT_EQ(split_in_pieces({"ř€\u00A0x\n"}), (V{"ř€\u00A0x"}));
}

TEST(ChildLineSplitter, PiecesAcrossReads) {
  using V = std::vector<std::string>;
  // CR at the end of one read, LF at the start of the next: one line end.
  EXPECT_EQ(split_in_pieces({"a\r", "\nb\n"}), (V{"a", "b"}));
  // A multi-byte character and a separator cut between reads.
  EXPECT_EQ(split_in_pieces({"p\xC5", "\x99\xC3\xAD", "li\xE2\x80", "\xA8zbytek\n"}), (V{"příli", "zbytek"}));
  // Without its end the last piece waits; it is not a line yet.
  EXPECT_EQ(split_in_pieces({"hotovo\nZadej: "}, false), (V{"hotovo"}));
  EXPECT_EQ(split_in_pieces({"hotovo\nZadej: "}, true), (V{"hotovo", "Zadej: "}));
}

TEST(ChildLineSplitter, InvalidBytesAreReplaced) {
  EXPECT_EQ(split_in_pieces({"bad-\xFF-byte\n"}), (std::vector<std::string>{"bad-\xEF\xBF\xBD-byte"}));
}

TEST(ChildLineSplitter, EndlessLineComesOutInBoundedPieces) {
  ChildLineSplitter splitter;
  std::vector<std::string> lines;
  const std::string chunk(10000, 'x');
  std::size_t fed = 0;
  for (int i = 0; i < 30; ++i) {
    splitter.feed(chunk + "ž", lines);
    fed += chunk.size() + 2;
  }
  ASSERT_FALSE(lines.empty());
  std::size_t total = 0;
  for (const auto& line : lines) {
    EXPECT_LE(line.size(), ChildLineSplitter::MAX_LINE_BYTES);
    EXPECT_EQ(line.find("\xEF\xBF\xBD"), std::string::npos) << "a character was cut in two";
    total += line.size();
  }
  total += splitter.take_partial().value_or("").size();
  EXPECT_EQ(total, fed);
}

TEST(ChildLineLevels, RulesInOrder) {
  struct Case {
    const char* line;
    bool is_stderr;
    LineLevel expected;
  } cases[] = {
      {"Chyba: 3 errors found", false, LineLevel::error},
      {"Varování: disk skoro plný", false, LineLevel::warning},
      {"> ano", false, LineLevel::input_echo},
      {"✅ na chybovém kanálu", true, LineLevel::error},
      {"Traceback (most recent call last):", false, LineLevel::error},
      {"❗ pozor", false, LineLevel::error},
      {"❌ Nepodařilo se najít ikonu", false, LineLevel::error},
      {"> an error in the echo", false, LineLevel::error},
      {"⚠️ SMS neodeslána", false, LineLevel::warning},
      {"[warn] nízká baterie", false, LineLevel::warning},
      {"✅ Hotovo", false, LineLevel::info},
      {"ℹ️ 3 zakázky", false, LineLevel::info},
      {"obyčejný řádek", false, LineLevel::info},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::classify_child_line(c.line, c.is_stderr), c.expected) << c.line;
  }
}

TEST(InputPrompts, WhatCountsAsAQuestion) {
  struct Case {
    const char* line;
    bool prompt;
  } cases[] = {
      {"Zadej číslo zákazníka", true}, {"Číslo zakázky:", true}, {"  Číslo zakázky:  ", true},
      {"Pokračovat? (A/N)", true},     {"Continue (y/n)", true}, {"Soubor [default: sms.txt]", true},
      {"❓ Odeslat všem?", true},       {"NAPIŠ ano", true},      {"Stiskni Enter", true},
      {"Vyber technika", true},        {"✅ Hotovo", false},      {"Odesláno 3 SMS.", false},
      {"⏳ 15. Mirdo | 3/10", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::looks_like_prompt(c.line), c.prompt) << c.line;
  }
}

#include "runtime/child_line_splitter.h"

#include <gtest/gtest.h>

using runtime::ChildLineSplitter;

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

TEST(ChildLineSplitter, LongLinesAreCutTheSameHoweverTheBytesArrive) {
  constexpr std::size_t max = ChildLineSplitter::MAX_LINE_BYTES;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::size_t> line_sizes;
  } cases[] = {
      // A finished line longer than the limit, with a two-byte character on
      // the cut: the cut moves before the character.
      {"long line", std::string(max - 1, 'x') + "ž" + std::string(100, 'y') + "\n", {max - 1, 102}},
      // Exactly the limit, then a separator whose bytes may come one by one:
      // one line, not a line and an empty one.
      {"limit then NEL", std::string(max, 'x') + "\u0085" + "dalsi\n", {max, 5}},
      {"limit then LS", std::string(max, 'x') + "\u2028" + "dalsi\n", {max, 5}},
      {"limit then CR LF", std::string(max, 'x') + "\r\n" + "dalsi\n", {max, 5}},
      // The lead byte of a separator that turns out to be a character.
      {"limit then NBSP", std::string(max, 'x') + "\u00A0" + "\n", {max, 2}},
      {"two limits", std::string(2 * max + 5, 'q') + "\n", {max, max, 5}},
  };
  for (const auto& c : cases) {
    const auto whole = split_in_pieces({c.bytes});
    std::vector<std::string> bytes_one_by_one;
    for (const char b : c.bytes) bytes_one_by_one.emplace_back(1, b);
    EXPECT_EQ(split_in_pieces(bytes_one_by_one), whole) << c.name;
    std::vector<std::size_t> sizes;
    for (const auto& line : whole) {
      EXPECT_EQ(line.find("\xEF\xBF\xBD"), std::string::npos) << c.name << ": a character was cut in two";
      sizes.push_back(line.size());
    }
    EXPECT_EQ(sizes, c.line_sizes) << c.name;
  }
}

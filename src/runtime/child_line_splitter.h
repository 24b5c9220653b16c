#pragma once

// Cuts one output channel of a child into lines, the one rule for every reader
// of a child's output (the launcher window and a task that passes a nested
// child through): line feed, carriage return, both, vertical tab, form feed,
// the file, group and record separators, U+0085, U+2028 and U+2029 end a line.
// A line that has not ended yet is kept until more bytes come or the owner
// takes it, so neither a line longer than one pipe read nor a multi-byte
// character is cut in two.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

class ChildLineSplitter {
 public:
  // A longer line is passed on in pieces of at most this size, cut between
  // characters, whether it has ended or not; so the pieces do not depend on
  // how the bytes were cut into reads.
  static constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;

  // Appends every line completed by these bytes, without its line end, as
  // UTF-8 with invalid bytes replaced.
  void feed(std::string_view bytes, std::vector<std::string>& lines);

  bool has_partial() const { return !buffer_.empty(); }
  // The unterminated rest, decoded; the splitter is empty afterwards.
  std::optional<std::string> take_partial();

 private:
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no separator; a line fed byte by byte stays linear
  bool skip_lf_ = false;     // the previous line ended with CR: a LF right after it belongs to it
};

}  // namespace runtime

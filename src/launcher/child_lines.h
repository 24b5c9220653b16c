#pragma once

// Cuts one output channel of a child into lines: line feed, carriage return,
// both, and the other Unicode line separators end a line. A line that has not
// ended yet is kept until more bytes come or the owner takes it, so neither a
// line longer than one pipe read nor a multi-byte character is cut in two.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

class ChildLineSplitter {
 public:
  // Longer unterminated text is passed on in pieces of at most this size.
  static constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;

  // Appends every line completed by these bytes, without its line end, as
  // UTF-8 with invalid bytes replaced.
  void feed(std::string_view bytes, std::vector<std::string>& lines);

  bool has_partial() const { return !buffer_.empty(); }
  // The unterminated rest, decoded; the splitter is empty afterwards.
  std::optional<std::string> take_partial();

 private:
  std::string buffer_;
  bool skip_lf_ = false;  // the previous line ended with CR: a LF right after it belongs to it
};

}  // namespace launcher

#include "runtime/child_line_splitter.h"

#include "runtime/text.h"

namespace runtime {

namespace {

// Length of a line separator starting at i, 0 when there is none, -1 when the
// bytes end before it can be told.
int separator_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  switch (b) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
      return 1;
    case 0xC2:  // U+0085 NEXT LINE
      if (i + 1 >= s.size()) return -1;
      return static_cast<unsigned char>(s[i + 1]) == 0x85 ? 2 : 0;
    case 0xE2:  // U+2028 LINE SEPARATOR, U+2029 PARAGRAPH SEPARATOR
      if (i + 1 >= s.size()) return -1;
      if (static_cast<unsigned char>(s[i + 1]) != 0x80) return 0;
      if (i + 2 >= s.size()) return -1;
      return (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9) ? 3 : 0;
    default:
      return 0;
  }
}

// Where a piece of at most MAX_LINE_BYTES ends: before a continuation byte
// never, unless the text is nothing but continuation bytes.
std::size_t cut_position(std::string_view text) {
  std::size_t cut = ChildLineSplitter::MAX_LINE_BYTES;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return cut == 0 ? ChildLineSplitter::MAX_LINE_BYTES : cut;
}

// Cuts pieces off the front while more than MAX_LINE_BYTES of line text are
// left; returns how much was cut.
std::size_t cut_long_text(std::string_view text, std::vector<std::string>& lines) {
  std::size_t done = 0;
  while (text.size() - done > ChildLineSplitter::MAX_LINE_BYTES) {
    const std::size_t cut = cut_position(text.substr(done));
    lines.push_back(utf8_with_replacement(text.substr(done, cut)));
    done += cut;
  }
  return done;
}

}  // namespace

void ChildLineSplitter::feed(std::string_view bytes, std::vector<std::string>& lines) {
  if (bytes.empty()) {
    return;
  }
  if (skip_lf_) {
    skip_lf_ = false;
    if (bytes.front() == '\n') {
      bytes.remove_prefix(1);
    }
  }
  buffer_.append(bytes);
  const std::string_view s(buffer_);
  std::size_t start = 0;
  std::size_t i = scanned_;
  std::size_t held_back = 0;  // bytes at the end that may still begin a separator
  while (i < s.size()) {
    const int length = separator_length(s, i);
    if (length < 0) {
      held_back = s.size() - i;
      break;
    }
    if (length == 0) {
      ++i;
      continue;
    }
    const std::string_view line = s.substr(start, i - start);
    const std::size_t cut = cut_long_text(line, lines);
    lines.push_back(utf8_with_replacement(line.substr(cut)));
    std::size_t next = i + static_cast<std::size_t>(length);
    if (s[i] == '\r') {
      if (next < s.size()) {
        if (s[next] == '\n') ++next;
      } else {
        skip_lf_ = true;
      }
    }
    start = i = next;
  }
  // A child that never ends its line must not grow one line without bound.
  const std::string_view rest = s.substr(start, s.size() - start - held_back);
  start += cut_long_text(rest, lines);
  buffer_.erase(0, start);
  scanned_ = buffer_.size() - held_back;
}

std::optional<std::string> ChildLineSplitter::take_partial() {
  if (buffer_.empty()) {
    return std::nullopt;
  }
  std::string rest = utf8_with_replacement(buffer_);
  buffer_.clear();
  scanned_ = 0;
  return rest;
}

}  // namespace runtime

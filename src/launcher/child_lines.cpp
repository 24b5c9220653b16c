#include "launcher/child_lines.h"

#include "runtime/text.h"

namespace launcher {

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
  std::size_t i = 0;
  while (i < s.size()) {
    const int length = separator_length(s, i);
    if (length < 0) {
      break;  // wait for the rest of a possible separator
    }
    if (length == 0) {
      ++i;
      continue;
    }
    lines.push_back(runtime::utf8_with_replacement(s.substr(start, i - start)));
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
  buffer_.erase(0, start);
  // A child that never ends its line must not grow one line without bound:
  // the text is passed on in pieces, cut between characters.
  while (buffer_.size() > MAX_LINE_BYTES) {
    std::size_t cut = MAX_LINE_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(buffer_[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    if (cut == 0) {
      cut = MAX_LINE_BYTES;
    }
    lines.push_back(runtime::utf8_with_replacement(std::string_view(buffer_).substr(0, cut)));
    buffer_.erase(0, cut);
  }
}

std::optional<std::string> ChildLineSplitter::take_partial() {
  if (buffer_.empty()) {
    return std::nullopt;
  }
  std::string rest = runtime::utf8_with_replacement(buffer_);
  buffer_.clear();
  return rest;
}

}  // namespace launcher

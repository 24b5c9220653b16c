#pragma once

// Checks on what a task process printed or wrote, shared by the integration
// tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_support {

// How often the part occurs, not counting overlaps.
inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++n;
  return n;
}

// The lines of a text without their line ends; a final line end starts no
// empty line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// What a child printed on a standard stream, with its line ends as the task
// wrote them. A Windows child's streams are in text mode, so every "\n"
// arrives as "\r\n"; there a line end that came without its "\r" fails the
// test, and the pairs become "\n" again.
inline std::string printed_text(const std::string& raw) {
#ifdef _WIN32
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) {
      ADD_FAILURE() << "a line end without its \\r at byte " << i << " of: " << raw;
    }
    text.push_back(raw[i]);
  }
  return text;
#else
  return raw;
#endif
}

}  // namespace test_support

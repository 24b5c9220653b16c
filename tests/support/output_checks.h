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

// A task's output with the line ends a Linux task writes: the text mode of a
// Windows task writes CR LF, which becomes LF there. Elsewhere the text stays
// as it is, so that a stray CR still fails the checks.
inline std::string with_lf_line_ends(std::string text) {
#ifdef _WIN32
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  text.resize(kept);
#endif
  return text;
}

}  // namespace test_support

#pragma once

// Checks on the output of a task process, shared by the pipeline's and the
// monthly summary's integration tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace output_checks {

// Each line appears whole, and after the one before it (neighbours may share
// their line end). CR LF is one line end, as the launcher reads it (a task's
// standard output on Windows writes it).
inline ::testing::AssertionResult in_order(const std::string& raw_text, const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < raw_text.size(); ++i) {
    if (!(raw_text[i] == '\r' && i + 1 < raw_text.size() && raw_text[i + 1] == '\n')) text += raw_text[i];
  }
  std::size_t at = 0;
  for (const auto& line : lines) {
    const std::size_t found = text.find("\n" + line + "\n", at == 0 ? 0 : at - 1);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure() << "missing, or out of order: [" << line << "]\n--- output ---\n" << text;
    }
    at = found + line.size() + 2;
  }
  return ::testing::AssertionSuccess();
}

inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++n;
  return n;
}

}  // namespace output_checks

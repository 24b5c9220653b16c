/*
 * Splits version texts into numbers and a suffix and orders them. A comparison parses both texts,
 * then decides by the first differing number, next by the presence of a suffix and last by the
 * suffix text. Parsing asks for more than the release test does: "v1.", "v1..2" and "v1x" pass the
 * test but do not parse, so they rank below versions that do.
 */
#include "runtime/release_version.h"

#include "runtime/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

namespace {

struct ParsedVersion {
  std::vector<std::uint64_t> numbers;
  std::string suffix;
};

std::optional<ParsedVersion> parse(std::string_view version) {
  const std::string text = trim(version);
  if (!is_release_version(text)) return std::nullopt;
  ParsedVersion parsed;
  std::size_t i = 1;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    std::uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Beyond any real version; kept from wrapping.
      if (value < 1'000'000'000'000ull) value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++i;
    }
    parsed.numbers.push_back(value);
    if (i < text.size() && text[i] == '.') {
      ++i;
      if (i == text.size()) return std::nullopt;
      continue;
    }
    break;
  }
  if (i < text.size()) {
    if (text[i] != '-' && text[i] != '+') return std::nullopt;
    parsed.suffix = text.substr(i + 1);
  }
  return parsed;
}

}  // namespace

bool is_release_version(std::string_view version) {
  const std::string text = trim(version);
  return text.size() >= 2 && text[0] == 'v' && text[1] >= '0' && text[1] <= '9';
}

int compare_release_versions(std::string_view a, std::string_view b) {
  const std::optional<ParsedVersion> x = parse(a);
  const std::optional<ParsedVersion> y = parse(b);
  // With a text that did not parse, the flags decide: 1 if only a parsed, -1 if only b did, 0 if
  // neither.
  if (!x || !y) return (x ? 1 : 0) - (y ? 1 : 0);
  const std::size_t count = std::max(x->numbers.size(), y->numbers.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t p = i < x->numbers.size() ? x->numbers[i] : 0;
    const std::uint64_t q = i < y->numbers.size() ? y->numbers[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  if (x->suffix.empty() != y->suffix.empty()) return x->suffix.empty() ? 1 : -1;
  // Character by character, so "beta10" comes before "beta2".
  const int order = x->suffix.compare(y->suffix);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace runtime

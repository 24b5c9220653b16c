#pragma once

// Regular-expression matchers that mean the same on every system. GoogleTest's
// own are POSIX ones on Linux but a simple kind without brackets, braces or
// groups on Windows; these use the C++ library's (ECMAScript grammar).

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace test_support {

MATCHER_P(MatchesStdRegex, pattern, "matches the regular expression " + std::string(pattern)) {
  return std::regex_match(std::string(arg), std::regex(std::string(pattern)));
}

MATCHER_P(ContainsStdRegex, pattern, "contains the regular expression " + std::string(pattern)) {
  return std::regex_search(std::string(arg), std::regex(std::string(pattern)));
}

}  // namespace test_support

#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// An error with `depth` errors nested in it, the innermost of them optionally
// something that is not a std::exception.
std::exception_ptr chain(int depth, bool foreign_innermost) {
  try {
    if (foreign_innermost) {
      throw 42;
    }
    throw std::runtime_error("úroveň " + std::to_string(depth));
  } catch (...) {
    std::exception_ptr current = std::current_exception();
    for (int level = depth - 1; level >= 0; --level) {
      try {
        try {
          std::rethrow_exception(current);
        } catch (...) {
          std::throw_with_nested(std::runtime_error("úroveň " + std::to_string(level)));
        }
      } catch (...) {
        current = std::current_exception();
      }
    }
    return current;
  }
}

std::string reported(const std::string& head, const std::exception_ptr& error) {
  ::testing::internal::CaptureStderr();
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    runtime::write_error_chain(head, e);
  }
  return ::testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(ErrorChain, HeadThenEveryCauseOutermostFirst) {
  EXPECT_EQ(reported("❌ ", chain(0, false)), "❌ úroveň 0\n");
  EXPECT_EQ(reported("❌ Task 't' skončil chybou: ", chain(2, false)),
            "❌ Task 't' skončil chybou: úroveň 0\n   příčina: úroveň 1\n   příčina: úroveň 2\n");
  // A cause that is no std::exception is still named.
  EXPECT_EQ(reported("❌ ", chain(1, true)), "❌ úroveň 0\n   příčina: neznámá chyba\n");
  // A chain deeper than any of ours is cut off after nine causes.
  const std::string deep = reported("❌ ", chain(20, false));
  EXPECT_NE(deep.find("   příčina: úroveň 9\n"), std::string::npos);
  EXPECT_EQ(deep.find("úroveň 10"), std::string::npos);
}

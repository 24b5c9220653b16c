#pragma once

// Runs code that is expected to abort the task (TaskExit{1} after a message on
// standard error) and gives back what it wrote there.

#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace test_support {

template <typename F>
std::optional<std::string> abort_message(F&& f) {
  ::testing::internal::CaptureStderr();
  try {
    f();
  } catch (const runtime::TaskExit& exit) {
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit.code, 1);
    if (!err.empty() && err.back() == '\n') {
      err.pop_back();
    }
    return err;
  } catch (...) {
    ::testing::internal::GetCapturedStderr();
    throw;
  }
  ::testing::internal::GetCapturedStderr();
  return std::nullopt;
}

}  // namespace test_support

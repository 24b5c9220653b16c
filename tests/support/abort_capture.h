#pragma once

// Runs code that is expected to fail with a registry error and gives back its
// message. Nothing may reach standard error on the way: only task mode
// writes the message there.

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
  } catch (const runtime::RegistryError& error) {
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return std::string(error.what());
  } catch (...) {
    ::testing::internal::GetCapturedStderr();
    throw;
  }
  ::testing::internal::GetCapturedStderr();
  return std::nullopt;
}

}  // namespace test_support

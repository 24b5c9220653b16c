#pragma once

// Text for the inside of a JSON string written by hand in a test: a Windows
// path's backslashes and any quote escaped as JSON wants them.

#include "runtime/json_file.h"

#include <string>

namespace test_support {

inline std::string json_escaped(const std::string& text) {
  const std::string quoted = runtime::Json(text).dump();
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace test_support

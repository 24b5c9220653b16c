#pragma once

// Expected values that differ between the systems the tests run on, in one
// place, so that a test states what it checks on each of them.

#include "runtime/text.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

#ifdef _WIN32
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

// An absolute path in the system's own spelling, for a relative one written
// with "/": "/abs/x" on POSIX, "D:\abs\x" on Windows (a drive the tests
// never touch; "/abs/x" has no drive there and is not absolute).
inline std::string absolute_path_text(std::string_view relative) {
  if constexpr (on_windows) {
    std::string text = "D:\\" + std::string(relative);
    for (char& c : text) c = c == '/' ? '\\' : c;
    return text;
  } else {
    return "/" + std::string(relative);
  }
}

// A technician's home folder for tests that name one, as each system spells
// it: set both HOME and USERPROFILE to it (POSIX reads the first, Windows the
// second). The generic form has "/" between its parts on both systems.
inline std::string technik_home_text() {
  return on_windows ? "C:\\Users\\technik" : "/home/technik";
}
inline std::string technik_home_generic() {
  return on_windows ? "C:/Users/technik" : "/home/technik";
}

// What a line end written to a text-mode standard stream arrives as:
// Windows turns each "\n" into "\r\n" there.
inline std::string text_line_end() {
  return on_windows ? "\r\n" : "\n";
}

// A path from UTF-8 text, in the system's separators ("Klienti/9. Novák").
inline std::filesystem::path utf8_path(std::string_view text) {
  return runtime::path_from_utf8(text).make_preferred();
}

}  // namespace test_support

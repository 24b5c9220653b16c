#pragma once

// Opening a web address in the user's default browser. Standard types only,
// like platform.h.
//
// The address is checked before anything is started: only http:// and
// https:// addresses with a host and without blanks or control characters are
// handed on. The shell's open verb runs programs and opens local files too, so
// a configuration value that is no web address must never reach it.
//
// TARVO_LAUNCHER_BROWSER names a program to start instead of the system's
// handler, with the address as its only argument and without a shell; tests
// point it at a recorder so that no real browser opens.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

inline constexpr const char* BROWSER_OVERRIDE_ENV = "TARVO_LAUNCHER_BROWSER";

class BrowserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for an http:// or https:// address (scheme in any letter case) with a
// host, made only of the printable ASCII characters that an address may hold
// (no blanks, quotes, angle brackets, backslashes or control characters).
inline bool is_web_address(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string scheme(address.substr(0, scheme_end));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "http" && scheme != "https") return false;
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
    if (std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) return false;
  }
  const std::string_view rest = address.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return !authority.empty() && authority.front() != ':';
}

// Starts the browser (the shell's open verb / xdg-open) and returns at once,
// without waiting for it. Throws BrowserError for an address that is no web
// address, and when the handler cannot be started.
void open_web_address(const std::string& address);

}  // namespace platform

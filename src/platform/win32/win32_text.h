#pragma once

// UTF-8 <-> UTF-16 conversions shared by the Windows implementation files.

#include <string>

namespace platform::win32 {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
std::string narrow(const wchar_t* utf16);
// FormatMessage text of a Windows error code.
std::string error_text(unsigned long code);
// One argument of a command line, quoted so that CommandLineToArgvW (and the
// C runtime's argument parser) give it back unchanged.
std::wstring quote_argument(const std::wstring& arg);

}  // namespace platform::win32

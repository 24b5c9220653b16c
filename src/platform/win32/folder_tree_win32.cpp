// Windows: CreateDirectoryW one level at a time. Paths past the classic limit
// get the extended-length prefix, which lifts the limit to about 32,767
// characters; the prefix also switches off the system's tidying of the path,
// so the path is made absolute and tidied by GetFullPathNameW first.

#include "platform/folder_tree.h"

#include "platform/win32/win32_text.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// CreateDirectoryW refuses paths of MAX_PATH - 12 characters and more
// without the prefix (room for an 8.3 file name inside).
constexpr std::size_t CLASSIC_FOLDER_LIMIT = MAX_PATH - 12;

std::error_code system_error(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Length of the part that is never made: "C:\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\".
std::size_t root_length(const std::wstring& path) {
  std::size_t start = 0;
  bool unc = false;
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    start = 8;
    unc = true;
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    start = 4;
  } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    start = 2;
    unc = true;
  }
  if (!unc) {
    return std::min(path.size(), start + 3);  // drive, colon, separator
  }
  std::size_t i = start;
  for (int part = 0; part < 2 && i < path.size(); ++part) {  // server, then share
    while (i < path.size() && !is_separator(path[i])) ++i;
    if (i < path.size()) ++i;
  }
  return i;
}

std::wstring extended_form(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0) {
    return full;
  }
  if (full.size() >= 2 && is_separator(full[0]) && is_separator(full[1])) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

}  // namespace

FolderTreeResult make_folder_tree(const std::string& utf8_path) {
  FolderTreeResult result;
  const std::wstring wide = win32::widen(utf8_path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) {
    result.error = system_error(GetLastError());
    return result;
  }
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) {
    result.error = system_error(n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    return result;
  }
  full.resize(n);
  const std::size_t root = root_length(full);
  while (full.size() > root && is_separator(full.back())) {
    full.pop_back();
  }
  const bool long_path = full.size() >= CLASSIC_FOLDER_LIMIT;
  const auto for_system = [long_path](const std::wstring& p) { return long_path ? extended_form(p) : p; };

  std::vector<std::wstring> missing;  // innermost first
  for (std::wstring p = full; p.size() > root;) {
    const DWORD attributes = GetFileAttributesW(for_system(p).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        result.error = std::make_error_code(std::errc::not_a_directory);
        return result;
      }
      break;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      result.error = system_error(error);
      return result;
    }
    missing.push_back(p);
    const std::size_t cut = p.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut < root) {
      break;
    }
    p.resize(cut);
  }

  std::vector<std::wstring> made;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::wstring target = for_system(*it);
    if (CreateDirectoryW(target.c_str(), nullptr)) {
      made.push_back(target);
      continue;
    }
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;  // another process made it meanwhile
    }
    for (auto back = made.rbegin(); back != made.rend(); ++back) {
      RemoveDirectoryW(back->c_str());  // only empty folders go
    }
    result.error =
        error == ERROR_ALREADY_EXISTS ? std::make_error_code(std::errc::not_a_directory) : system_error(error);
    return result;
  }
  result.created = !missing.empty();
  return result;
}

}  // namespace platform

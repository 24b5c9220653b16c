#pragma once

// A folder made with its missing parents, all or nothing, also where the path
// is longer than Windows' classic limit of 260 characters. Standard types only.

#include <string>
#include <system_error>

namespace platform {

struct FolderTreeResult {
  bool created = false;   // the folder itself was made by this call; false when it was there already
  std::error_code error;  // why it could not be made; the call then leaves nothing of its own behind
};

// Makes the folder at the UTF-8 path and every missing folder above it. A
// folder already standing there is no error; anything else under that name
// (or under the name of a parent) is std::errc::not_a_directory. When a step
// fails, the folders this call made are removed again, innermost first.
//
// Windows: the path is made absolute, and when it is longer than the classic
// limit it goes to the system in its extended-length form ("\\?\C:\…",
// "\\?\UNC\server\share\…"), so deep folders are made like any other.
// Elsewhere a path beyond the system's limits fails with
// std::errc::filename_too_long before anything is made.
FolderTreeResult make_folder_tree(const std::string& utf8_path);

}  // namespace platform

// Linux: the standard library's calls suffice; a path beyond PATH_MAX, or a
// name beyond NAME_MAX, already fails the first look at it, before any mkdir.

#include "platform/folder_tree.h"

#include <filesystem>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

void remove_made(const std::vector<fs::path>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    std::error_code ignored;
    fs::remove(*it, ignored);  // only empty folders go; something a stranger put there stays
  }
}

}  // namespace

FolderTreeResult make_folder_tree(const std::string& utf8_path) {
  FolderTreeResult result;
  fs::path target(utf8_path);
  while (target.has_relative_path() && !target.has_filename()) {
    target = target.parent_path();  // "a/b/" is "a/b"
  }
  std::vector<fs::path> missing;  // innermost first
  for (fs::path p = target; !p.empty();) {
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    if (fs::exists(status)) {
      if (!fs::is_directory(status)) {
        result.error = std::make_error_code(std::errc::not_a_directory);
        return result;
      }
      break;
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
      result.error = ec;
      return result;
    }
    missing.push_back(p);
    const fs::path parent = p.parent_path();
    if (parent == p) {
      break;
    }
    p = parent;
  }
  std::vector<fs::path> made;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::error_code ec;
    if (fs::create_directory(*it, ec)) {
      made.push_back(*it);
      continue;
    }
    if (!ec) {
      continue;  // another process made it meanwhile
    }
    remove_made(made);
    result.error = ec == std::errc::file_exists ? std::make_error_code(std::errc::not_a_directory) : ec;
    return result;
  }
  result.created = !missing.empty();
  return result;
}

}  // namespace platform

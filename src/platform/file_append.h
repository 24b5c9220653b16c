#pragma once

// Appending to a file that several processes write at the same time. Each call
// opens the file for appending only, writes the bytes with one write and
// closes it: the system places every write at the current end, so lines of
// two processes never overwrite or tear each other. Standard types only.

#include <string>
#include <string_view>

namespace platform {

enum class AppendResult {
  ok,
  folder_missing,  // the file's folder does not exist (nothing was written)
  failed,          // any other reason (no right, not a file, disk full, ...)
};

AppendResult append_to_file(const std::string& path, std::string_view bytes);

}  // namespace platform

#pragma once

// The one way to replace a file the technician or the program depends on.
// The bytes go to a side file in the target's folder, are flushed to stable
// storage and renamed over the target in one step, then the folder's entry
// is flushed where the system allows. A reader, and the next start after a
// kill or a power cut, sees the old or the new content, never a part.
//
// A side file is named ".<name>.<pid>-<random>.tarvo-tmp": a pattern of our
// own that no user file has, carrying the writer's process id. Each write
// first removes the side files of the same target that an interrupted write
// left: those whose writer is gone, and those untouched for some minutes
// (a process id used again), never a side file a living writer is filling.

#include "runtime/file_errors.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace runtime {

struct SafeWriteOptions {
  // Given to the side file before any byte is written. Absent: the target's
  // present permissions (a copy: the source's when there is no target yet),
  // else the system's default for new files.
  std::optional<std::filesystem::perms> permissions;
  // The previous content is kept as "<name>.bak", itself replaced in one step
  // (a hard link of the old file, or a safe copy where links are not possible).
  bool keep_backup = false;
  // Missing parent folders are made.
  bool create_folders = true;
  // The side file is flushed to stable storage before the rename (and the
  // folder after it). Off only for files that are cheap to lose.
  bool flush_to_disk = true;
  // With flush_to_disk, the folder after the rename too, so that the new
  // name outlives a power cut. Off where a lost rename only brings back the
  // old whole content, which the next run writes again.
  bool flush_folder = true;
  // The side files that interrupted writes of the target left are removed
  // first, which lists the target's folder. Off for a writer that removed
  // them itself (remove_leftover_side_files) before a series of writes of
  // one target in a large folder.
  bool remove_leftovers = true;
  // Copies only: the copy gets the source's modification time.
  bool keep_modification_time = false;
  // Copies only: called after each block with the bytes written so far; an
  // exception thrown from it ends the copy like a write error would.
  std::function<void(std::uintmax_t bytes_written)> on_progress;
};

// A write or copy that did not take place: the target is as it was. (Only a
// failed flush of the folder comes after the new content is in place.)
// what() is the Czech cause of its kind with the path and the system's text
// (runtime/file_errors.h).
class SafeWriteError : public std::runtime_error {
 public:
  SafeWriteError(std::error_code code, std::filesystem::path path);

  const std::error_code& code() const noexcept { return code_; }
  // Full, read-only, unreachable, denied or other.
  FileErrorKind kind() const;
  // What failed: the target, its folder, or the source of a copy.
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::error_code code_;
  std::filesystem::path path_;
};

void write_file_safely(const std::filesystem::path& target, std::string_view bytes, const SafeWriteOptions& = {});

// The same for content given as pieces, written one after the other.
void write_pieces_safely(const std::filesystem::path& target, const std::vector<std::string_view>& pieces,
                         const SafeWriteOptions& = {});

// The same for a copy of a file; returns the number of bytes copied.
std::uintmax_t copy_file_safely(const std::filesystem::path& source, const std::filesystem::path& target,
                                const SafeWriteOptions& = {});

// Whether the file name is one of the side files write_file_safely makes
// (for listings that must not show or carry them).
bool is_safe_write_side_file(const std::filesystem::path& name);

// The side files of the target that interrupted writes left, removed as each
// write does before it starts; returns how many went.
std::size_t remove_leftover_side_files(const std::filesystem::path& target);

// The same for the side files of every target in the folder: one listing
// before a series of writes of many files there (remove_leftovers off).
std::size_t remove_leftover_side_files_in(const std::filesystem::path& folder);

}  // namespace runtime

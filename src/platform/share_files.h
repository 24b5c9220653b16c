#pragma once

// Files on a server share that can vanish under the program: which folder a
// path is (to notice that a share was swapped or dropped), the size and time
// of a file, a copy whose name appears only with its whole content and never
// replaces a file, and what an error of such an operation means for the
// technician. Standard types only.
//
// Errors are thrown as std::filesystem::filesystem_error whose first path is
// the file the failed step concerned: the source for opening and reading it,
// the new file for creating, writing and naming it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace platform {

// Device and inode on Linux; volume serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Which file or folder the path leads to now; nothing when it leads nowhere
// (missing, or the share behind it is not reachable).
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // nanoseconds since 1970-01-01 UTC
};

// Size and modification time of a regular file (links followed); nothing
// when the path is no regular file or cannot be examined.
std::optional<FileFacts> regular_file_facts(const std::filesystem::path& path);

// A copy made but not named yet. Dropping it unnamed removes what it wrote.
class PendingCopy {
 public:
  virtual ~PendingCopy() = default;
  PendingCopy() = default;
  PendingCopy(const PendingCopy&) = delete;
  PendingCopy& operator=(const PendingCopy&) = delete;

  // The source as it was opened, and the bytes that went into the copy.
  virtual const FileFacts& source() const = 0;
  virtual std::uint64_t bytes_copied() const = 0;

  // Names the copy `target` in the folder the copy was made in. Returns
  // false, leaving the copy pending, when that name is taken: a file is never
  // replaced. Throws for any other failure.
  virtual bool publish(const std::filesystem::path& target) = 0;
};

// Copies the content and the modification time of `source` into a new file
// of `folder` that has no name yet (Linux, where the file system allows it)
// or is the side file `side_file` in that folder. The content is not flushed
// to stable storage.
std::unique_ptr<PendingCopy> start_copy(const std::filesystem::path& source, const std::filesystem::path& folder,
                                        const std::filesystem::path& side_file);

enum class FileErrorKind {
  no_space,       // the file system or the quota is full
  read_only,      // mounted or shared read-only, write-protected
  unreachable,    // the path leads nowhere any more: folder gone, share or server not reachable
  access_denied,  // no right to do it
  other,
};

FileErrorKind classify_file_error(const std::error_code& code);

}  // namespace platform

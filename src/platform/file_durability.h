#pragma once

// What a write needs so that a file survives a crash or a power cut whole:
// a new file made for writing with its permissions in place before the first
// byte, data flushed to stable storage, one atomic replacement, the folder's
// entry flushed. And who may still be writing a side file: process ids.
// Standard types only, like platform.h. Paths are UTF-8.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// A file that create_new_file made. Destroying it closes it (errors lost);
// close() reports them.
class NewFile {
 public:
  virtual ~NewFile() = default;
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // All the bytes, continuing after a short write.
  virtual std::error_code write(std::string_view bytes) = 0;
  // The file's data on stable storage (fsync / FlushFileBuffers).
  virtual std::error_code flush_to_disk() = 0;
  // The file's last modification time, set through this open file (Windows
  // lets nobody else open it for that while it is being written).
  virtual std::error_code set_modification_time(std::chrono::system_clock::time_point when) = 0;
  virtual std::error_code close() = 0;
};

// Creates the file exclusively: fails when anything, a link included, is
// there already. mode holds POSIX permission bits and is given to the file
// exactly (the umask does not narrow it) before anything can be written;
// absent, the system's default for new files applies. Windows keeps the
// permissions the folder hands down, except for a mode that gives group and
// others nothing (0600, 0400), which the file gets from its first moment as
// restrict_file_to_current_user leaves it; a missing owner write bit becomes
// the read-only attribute, after close.
std::unique_ptr<NewFile> create_new_file(const std::string& path, std::optional<std::uint32_t> mode,
                                         std::error_code& ec);

// Leaves the existing file readable and writable by the current user alone.
// POSIX: mode 0600. Windows, where a mode is no more than the read-only
// attribute and a file takes the access its folder hands down (below C:\ the
// local users may read): a protected access list, nothing inherited, with
// one entry that gives full control to the user the process runs as.
std::error_code restrict_file_to_current_user(const std::string& path);

// The data of an existing file on stable storage.
std::error_code flush_file_to_disk(const std::string& path);

// The folder's entries (a rename or a new name in it) on stable storage.
// Nothing to do on Windows, where the file system journals them; also success
// where the file system cannot flush a folder.
std::error_code flush_folder_to_disk(const std::string& folder);

// Puts the file from in the place of to in one step: a reader sees the old
// or the new file, never none and never a mixture. Both on one volume (a
// safe write keeps them in one folder; the copy task's archive move goes to
// a month folder beside). Windows: MoveFileExW with replace and
// write-through, retried briefly while another program (a virus scanner, an
// editor, a viewer) holds the file open.
std::error_code replace_file(const std::string& from, const std::string& to);

// Whether a process with this id exists (one that cannot be asked because it
// belongs to another user counts as existing).
bool process_is_alive(std::int64_t pid);

std::int64_t current_process_id();

// When the process with this id started, in milliseconds since 1970 (UTC);
// absent when there is no such process or the system does not say. Tells a
// process id used again from the process that had it before.
std::optional<std::int64_t> process_start_time_ms(std::int64_t pid);

}  // namespace platform

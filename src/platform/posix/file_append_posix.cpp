// Linux appends: O_APPEND makes the kernel place each write at the end of the
// file atomically with respect to other writers of the same file.

#include "platform/file_append.h"
#include "platform/posix/posix_io.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

AppendResult append_to_file(const std::string& path, std::string_view bytes) {
  const int fd = posix::open_retrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return errno == ENOENT ? AppendResult::folder_missing : AppendResult::failed;
  }
  // One write for the whole line; a second one only after a short write
  // (a full disk or a signal), where the line could not be kept whole anyway.
  bool ok = posix::write_all(fd, bytes) == 0;
  ok = (::close(fd) == 0) && ok;
  return ok ? AppendResult::ok : AppendResult::failed;
}

}  // namespace platform

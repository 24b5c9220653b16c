// Linux appends: O_APPEND makes the kernel place each write at the end of the
// file atomically with respect to other writers of the same file.

#include "platform/file_append.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

AppendResult append_to_file(const std::string& path, std::string_view bytes) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return errno == ENOENT ? AppendResult::folder_missing : AppendResult::failed;
  }
  // One write for the whole line; a second one only after a short write
  // (a full disk or a signal), where the line could not be kept whole anyway.
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ok = (::close(fd) == 0) && ok;
  return ok ? AppendResult::ok : AppendResult::failed;
}

}  // namespace platform

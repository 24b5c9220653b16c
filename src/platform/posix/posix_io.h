#pragma once

// Descriptor calls of the Linux side that a signal may interrupt, retried
// until they give a real answer. Only for the files of this folder.

#include <cerrno>
#include <cstddef>
#include <string_view>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform::posix {

inline int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all bytes, a short write followed by one more (that one carries the
// reason). 0 when all were written, else the errno value; a write that takes
// nothing counts as a full file system.
inline int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    if (n == 0) {
      return ENOSPC;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace platform::posix

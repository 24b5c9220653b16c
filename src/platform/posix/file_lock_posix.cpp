// Linux locks: flock on a descriptor of our own. The lock belongs to the open
// file description, so it is gone when the descriptor is closed, also by the
// kernel when the process dies; O_CLOEXEC keeps started programs from
// inheriting it.

#include "platform/file_lock.h"
#include "platform/posix/posix_io.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

FileLockAttempt try_lock_file(const std::string& path) {
  FileLockAttempt attempt;
  const int fd = posix::open_retrying(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    attempt.error = std::strerror(errno);
    return attempt;
  }
  int rc = -1;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    attempt.state = FileLockState::locked;
    attempt.handle = fd;
    return attempt;
  }
  const int reason = errno;
  ::close(fd);
  if (reason == EWOULDBLOCK) {
    attempt.state = FileLockState::held;
  } else {
    attempt.error = std::strerror(reason);
  }
  return attempt;
}

void release_file_lock(std::intptr_t handle) {
  if (handle < 0) {
    return;
  }
  const int fd = static_cast<int>(handle);
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

}  // namespace platform

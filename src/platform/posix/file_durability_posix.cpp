// Linux durability: fsync on the file and on its folder, rename(2) for the
// replacement (atomic within one file system), kill(pid, 0) for liveness.

#include "platform/file_durability.h"
#include "platform/posix/posix_io.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using posix::open_retrying;

std::error_code last_error() {
  return {errno, std::generic_category()};
}

std::error_code fsync_fd(int fd) {
  int r = 0;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? std::error_code{} : last_error();
}

class PosixNewFile final : public NewFile {
 public:
  explicit PosixNewFile(int fd) : fd_(fd) {}
  ~PosixNewFile() override {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  std::error_code write(std::string_view bytes) override {
    const int error = posix::write_all(fd_, bytes);
    return error == 0 ? std::error_code{} : std::error_code{error, std::generic_category()};
  }

  std::error_code flush_to_disk() override { return fsync_fd(fd_); }

  std::error_code set_modification_time(std::chrono::system_clock::time_point when) override {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(since_epoch / 1000000000);
    times[1].tv_nsec = static_cast<long>(since_epoch % 1000000000);
    if (times[1].tv_nsec < 0) {
      times[1].tv_nsec += 1000000000;
      --times[1].tv_sec;
    }
    return ::futimens(fd_, times) == 0 ? std::error_code{} : last_error();
  }

  std::error_code close() override {
    const int fd = fd_;
    fd_ = -1;
    // After close(2) fails the descriptor is gone all the same; no retry.
    return ::close(fd) == 0 ? std::error_code{} : last_error();
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<NewFile> create_new_file(const std::string& path, std::optional<std::uint32_t> mode,
                                         std::error_code& ec) {
  // The creation mode is narrowed by the umask; fchmod before the first byte
  // gives the exact bits. A narrower umask cannot widen them in between.
  const mode_t create_mode = mode ? static_cast<mode_t>(*mode & 07777) : 0666;
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
  if (fd < 0) {
    ec = last_error();
    return nullptr;
  }
  if (mode && ::fchmod(fd, static_cast<mode_t>(*mode & 07777)) != 0) {
    ec = last_error();
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  ec.clear();
  return std::make_unique<PosixNewFile>(fd);
}

std::error_code restrict_file_to_current_user(const std::string& path) {
  return ::chmod(path.c_str(), 0600) == 0 ? std::error_code{} : last_error();
}

std::error_code flush_file_to_disk(const std::string& path) {
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return last_error();
  }
  const std::error_code ec = fsync_fd(fd);
  ::close(fd);
  return ec;
}

std::error_code flush_folder_to_disk(const std::string& folder) {
  const int fd = open_retrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return last_error();
  }
  std::error_code ec = fsync_fd(fd);
  ::close(fd);
  // Some file systems (network and FUSE mounts among them) have no folder
  // flush; the rename is as durable there as they make it.
  if (ec == std::errc::invalid_argument || ec == std::errc::operation_not_supported) {
    ec.clear();
  }
  return ec;
}

std::error_code replace_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
}

bool process_is_alive(std::int64_t pid) {
  if (pid <= 0 || static_cast<std::int64_t>(static_cast<pid_t>(pid)) != pid) {
    return false;
  }
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::int64_t current_process_id() {
  return static_cast<std::int64_t>(::getpid());
}

std::optional<std::int64_t> process_start_time_ms(std::int64_t pid) {
  if (pid <= 0 || static_cast<std::int64_t>(static_cast<pid_t>(pid)) != pid) {
    return std::nullopt;
  }
  // Field 22 of /proc/<pid>/stat: the start in clock ticks since boot. The
  // command name before it may hold blanks, so fields count from its ')'.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) {
    return std::nullopt;
  }
  const std::string stat(buffer, static_cast<std::size_t>(n));
  const std::size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) {
    return std::nullopt;
  }
  std::size_t at = close_paren + 1;
  for (int field = 3; field < 22 && at != std::string::npos; ++field) {
    at = stat.find(' ', at + 1);
  }
  if (at == std::string::npos) {
    return std::nullopt;
  }
  const long long ticks = std::strtoll(stat.c_str() + at + 1, nullptr, 10);
  const long per_second = ::sysconf(_SC_CLK_TCK);
  timespec since_boot{};
  timespec wall{};
  if (per_second <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0 ||
      ::clock_gettime(CLOCK_REALTIME, &wall) != 0) {
    return std::nullopt;
  }
  const std::int64_t now_since_boot_ms =
      static_cast<std::int64_t>(since_boot.tv_sec) * 1000 + since_boot.tv_nsec / 1000000;
  const std::int64_t wall_ms = static_cast<std::int64_t>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000;
  const std::int64_t started_since_boot_ms = static_cast<std::int64_t>(ticks) * 1000 / per_second;
  return wall_ms - (now_since_boot_ms - started_since_boot_ms);
}

}  // namespace platform

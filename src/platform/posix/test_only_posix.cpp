#include "platform/posix/posix_io.h"
#include "platform/posix/posix_spawn_child.h"
#include "platform/test_only.h"

#include "platform/stop_request.h"

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace platform::test_only {

bool kill_process(std::int64_t pid) {
  return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

bool ask_process_to_end(std::int64_t pid) {
  return platform::request_process_stop(pid);
}

int killed_exit_status() {
  return -SIGKILL;
}

void cut_connection(std::intptr_t socket) {
  // /dev/null in the socket's place: the kernel closes the connection at
  // once, and writes that follow vanish instead of raising SIGPIPE.
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing >= 0) {
    ::dup2(nothing, static_cast<int>(socket));
    ::close(nothing);
  }
}

void write_exactly(std::string_view bytes, bool error_stream) {
  const int fd = error_stream ? 2 : 1;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::string> windows_1250_to_utf8(const std::string& bytes) {
  iconv_t cd = ::iconv_open("UTF-8", "CP1250");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in_ptr = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  const std::size_t result = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  ::iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

std::unique_ptr<ChildProcess> start_on_terminal(const ProcessLaunch& process_launch, unsigned short columns) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) throw std::runtime_error(std::string("posix_openpt: ") + std::strerror(errno));
  if (::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
    const int err = errno;
    ::close(terminal);
    throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(err));
  }
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 40;
  ::ioctl(terminal, TIOCSWINSZ, &size);
  const std::string other_side = ::ptsname(terminal);
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&streams, 1, other_side.c_str(), O_WRONLY | O_NOCTTY, 0);
  try {
    auto child = posix::spawn_child(process_launch, streams, terminal);
    posix_spawn_file_actions_destroy(&streams);
    return child;
  } catch (...) {
    posix_spawn_file_actions_destroy(&streams);
    throw;
  }
}

bool make_fifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

std::intptr_t open_fifo_when_read(const std::string& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Without a reader a non-blocking open for writing fails with ENXIO.
    const int fd = posix::open_retrying(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool write_and_close(std::intptr_t fifo, std::string_view bytes) {
  const int fd = static_cast<int>(fifo);
  const bool written = posix::write_all(fd, bytes) == 0;
  ::close(fd);
  return written;
}

bool may_mount() {
  return ::geteuid() == 0;
}

namespace {

std::string mounted(const std::string& folder, const char* source, const char* type, unsigned long flags,
                    const std::string& options) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (::mount(source, folder.c_str(), type, flags, options.empty() ? nullptr : options.c_str()) == 0) return {};
  return std::strerror(errno);
}

}  // namespace

std::string mount_memory_file_system(const std::string& folder, std::uint64_t size_bytes) {
  return mounted(folder, "tmpfs", "tmpfs", 0, "size=" + std::to_string(size_bytes));
}

std::string bind_folder(const std::string& source, const std::string& folder) {
  return mounted(folder, source.c_str(), nullptr, MS_BIND, {});
}

bool remount(const std::string& folder, bool read_only, std::uint64_t size_bytes) {
  const std::string options = size_bytes > 0 ? "size=" + std::to_string(size_bytes) : std::string();
  return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | (read_only ? MS_RDONLY : 0),
                 options.empty() ? nullptr : options.c_str()) == 0;
}

void unmount_lazily(const std::string& folder) {
  ::umount2(folder.c_str(), MNT_DETACH);
}

}  // namespace platform::test_only

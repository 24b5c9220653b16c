#include "platform/test_only.h"

#include "platform/stop_request.h"

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>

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

}  // namespace platform::test_only

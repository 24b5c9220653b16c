// Linux side of the start-failure box: no native box, but a check whether a
// display can be reached before anybody tries to open a window on it.

#include "platform/error_box.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Finds out whether a display server is listening by connecting to its socket and closing the
// connection at once, without speaking its protocol. The Wayland name from the environment is
// tried first, then the X one; each is turned into a socket address for a local or TCP attempt. A
// malformed name or a failed system call counts as unreachable for that attempt.
bool connect_unix(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof(address.sun_path)) {
    return false;
  }
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  // The exact length matters for an abstract name, where trailing zero bytes would count as part
  // of it.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return ok;
}

// A TCP display (ssh forwarding gives "localhost:10"); half a second at most.
bool connect_tcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return false;
  }
  bool ok = false;
  for (addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof(error);
      // A refused connection also ends the wait, so SO_ERROR must tell whether it succeeded.
      ok = ::poll(&p, 1, 500) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

// Splits at the last colon and drops the screen number: "localhost:10.0" gives host "localhost"
// and display 10, hence port 6010. An empty host, as in ":0", means a local socket, tried as a
// file and then under the abstract name.
bool x_display_reachable(const std::string& display) {
  const auto colon = display.rfind(':');
  if (colon == std::string::npos || colon + 1 >= display.size()) {
    return false;
  }
  std::string host = display.substr(0, colon);
  const std::string number_text = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  char* end = nullptr;
  const long number = std::strtol(number_text.c_str(), &end, 10);
  // The upper bound, 59535, keeps 6000 plus the number within the valid ports.
  if (end == number_text.c_str() || *end != '\0' || number < 0 || number > 65535 - 6000) {
    return false;
  }
  if (host.empty() || host == "unix") {
    const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(number);
    return connect_unix(socket_path, false) || connect_unix(socket_path, true);
  }
  return connect_tcp(host, 6000 + static_cast<int>(number));
}

// An absolute path is used as it stands; a plain name such as "wayland-0" is looked up in
// XDG_RUNTIME_DIR, and without that folder there is nothing to try.
bool wayland_display_reachable(const std::string& display) {
  if (!display.empty() && display.front() == '/') {
    return connect_unix(display, false);
  }
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || *runtime_dir == '\0') {
    return false;
  }
  return connect_unix(std::string(runtime_dir) + "/" + display, false);
}

}  // namespace

bool show_native_error_box(const std::string& /*caption*/, const std::string& /*text*/) {
  return false;
}

// A stale Wayland name does not decide the answer, since DISPLAY is still tried after it; empty
// variables count as unset.
bool gui_display_reachable() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0' && wayland_display_reachable(wayland)) {
    return true;
  }
  const char* x = std::getenv("DISPLAY");
  return x != nullptr && *x != '\0' && x_display_reachable(x);
}

}  // namespace platform

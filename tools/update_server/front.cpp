#include "front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <stdexcept>
#include <vector>

namespace update_server {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t BUFFER_BYTES = 64 * 1024;

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

std::string address_of(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
    // An IPv4 client on a dual-stack socket is the same client as over IPv4.
    if (IN6_IS_ADDR_V4MAPPED(&six.sin6_addr)) {
      ::inet_ntop(AF_INET, &six.sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof text);
    }
  }
  return text;
}

int local_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
  return 0;
}

long long whole_seconds(std::chrono::milliseconds d) {
  return static_cast<long long>((d.count() + 999) / 1000);
}

// One side's bytes on their way to the other side.
struct Pipe {
  std::vector<char> bytes;
  bool ended = false;  // the sending side has closed its half
  bool room() const { return !ended && bytes.size() < BUFFER_BYTES; }
};

struct Relay {
  int client = -1;
  int backend = -1;
  int backend_port = 0;  // the local port the HTTPS server sees
  std::string address;
  bool connecting = true;
  bool backend_shut = false;
  Pipe up;    // client to server
  Pipe down;  // server to client
  Clock::time_point last_moved;
  std::optional<Clock::time_point> waiting_since;
};

// Moves what fd has to pipe; false once fd is closed or broken.
bool read_into(int fd, Pipe& pipe) {
  char chunk[16 * 1024];
  const std::size_t want = std::min(sizeof chunk, BUFFER_BYTES - pipe.bytes.size());
  const ssize_t n = ::recv(fd, chunk, want, 0);
  if (n > 0) {
    pipe.bytes.insert(pipe.bytes.end(), chunk, chunk + n);
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  pipe.ended = true;
  return n == 0;
}

bool write_from(int fd, Pipe& pipe) {
  const ssize_t n = ::send(fd, pipe.bytes.data(), pipe.bytes.size(), MSG_NOSIGNAL);
  if (n > 0) {
    pipe.bytes.erase(pipe.bytes.begin(), pipe.bytes.begin() + n);
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

}  // namespace

bool widen_listen_backlog(int port, int backlog) {
  for (int fd = 0; fd < 4096; ++fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) continue;
    if (local_port(fd) == port) return ::listen(fd, backlog) == 0;
  }
  return false;
}

Front::Front(const std::string& host, int port, FrontLimits limits, std::function<void(const std::string&)> log)
    : limits_(limits), log_(std::move(log)) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
    throw std::runtime_error("cannot listen on " + host + ":" + service);
  for (addrinfo* a = found; a != nullptr && listen_fd_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1024) == 0) {
      listen_fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (listen_fd_ < 0) throw std::runtime_error("cannot listen on " + host + ":" + service);
  set_nonblocking(listen_fd_);
  port_ = local_port(listen_fd_);
}

Front::~Front() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string Front::client_of(int relay_port) const {
  std::lock_guard<std::mutex> lock(clients_mutex_);
  const auto it = clients_.find(relay_port);
  return it == clients_.end() ? "?" : it->second;
}

void Front::run(int backend_port) {
  std::list<Relay> relays;
  std::map<std::string, int> per_address;
  Clock::time_point accept_paused_until{};  // accepting again from then

  const auto close_relay = [&](std::list<Relay>::iterator it, const std::string& why) {
    if (!why.empty()) log_("connection from " + it->address + " closed: " + why);
    ::close(it->client);
    if (it->backend >= 0) {
      ::close(it->backend);
      std::lock_guard<std::mutex> lock(clients_mutex_);
      clients_.erase(it->backend_port);
    }
    if (--per_address[it->address] == 0) per_address.erase(it->address);
    return relays.erase(it);
  };

  const auto accept_one = [&] {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the backlog waits rather than the loop spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        log_("accept failed (" + std::string(std::strerror(errno)) + "), pausing new connections");
        accept_paused_until = Clock::now() + std::chrono::milliseconds(200);
      }
      return false;
    }
    const std::string address = address_of(peer);
    if (per_address[address] >= limits_.per_address) {
      log_("connection from " + address + " refused: it holds " + std::to_string(limits_.per_address) +
           " connections already");
      ::close(fd);
      return true;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Relay relay;
    relay.client = fd;
    relay.address = address;
    relay.last_moved = Clock::now();
    relay.waiting_since = relay.last_moved;
    ++per_address[address];
    relays.push_back(std::move(relay));
    return true;
  };

  // The HTTPS server gives each connection a worker from its first byte on,
  // so it sees a connection only once the client has said something: one
  // that never does costs a socket here and nothing there.
  const auto open_backend = [&](Relay& r) {
    r.backend = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (r.backend < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(backend_port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(r.backend, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) return false;
    const int one = 1;
    ::setsockopt(r.backend, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    r.backend_port = local_port(r.backend);
    std::lock_guard<std::mutex> lock(clients_mutex_);
    clients_[r.backend_port] = r.address;
    return true;
  };

  std::vector<pollfd> fds;
  for (;;) {
    const Clock::time_point now = Clock::now();

    // The deadlines first, so a connection cut now is not polled.
    Clock::time_point next_wake = now + std::chrono::seconds(1);
    for (auto it = relays.begin(); it != relays.end();) {
      if (it->waiting_since && now - *it->waiting_since >= limits_.answer_deadline) {
        it = close_relay(it, "no answer begun within " + std::to_string(whole_seconds(limits_.answer_deadline)) +
                                 " s of the request's start (slow or missing handshake or request)");
      } else if (!it->waiting_since && now - it->last_moved >= limits_.idle_limit) {
        it = close_relay(it, "idle for " + std::to_string(whole_seconds(limits_.idle_limit)) + " s");
      } else {
        next_wake = std::min(next_wake, it->waiting_since ? *it->waiting_since + limits_.answer_deadline
                                                          : it->last_moved + limits_.idle_limit);
        ++it;
      }
    }

    fds.clear();
    fds.push_back({listen_fd_, static_cast<short>(now < accept_paused_until ? 0 : POLLIN), 0});
    for (Relay& r : relays) {
      short client_events = 0;
      short backend_events = 0;
      if (r.up.room()) client_events |= POLLIN;
      if (!r.down.bytes.empty()) client_events |= POLLOUT;
      if (r.backend < 0) {
        // not opened yet: poll ignores a negative descriptor
      } else if (r.connecting) {
        backend_events = POLLOUT;
      } else {
        if (r.down.room()) backend_events |= POLLIN;
        if (!r.up.bytes.empty()) backend_events |= POLLOUT;
      }
      fds.push_back({r.client, client_events, 0});
      fds.push_back({r.backend, backend_events, 0});
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_wake - now).count() + 1;
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 1)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
    }

    const Clock::time_point after = Clock::now();
    std::size_t index = 1;
    for (auto it = relays.begin(); it != relays.end(); index += 2) {
      Relay& r = *it;
      const short client_ready = fds[index].revents;
      const short backend_ready = fds[index + 1].revents;
      std::string broken;
      if (r.backend >= 0 && r.connecting && (backend_ready & (POLLOUT | POLLERR | POLLHUP))) {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(r.backend, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) {
          broken = "the server behind the relay cannot be reached";
        } else {
          r.connecting = false;
        }
      }
      const std::size_t up_before = r.up.bytes.size();
      const std::size_t down_before = r.down.bytes.size();
      bool moved = false;
      if (broken.empty() && (client_ready & (POLLIN | POLLHUP | POLLERR)) && r.up.room()) {
        const std::size_t had = r.up.bytes.size();
        if (!read_into(r.client, r.up)) broken = "-";
        if (r.up.bytes.size() > had) {
          moved = true;
          // A request's first byte after an answer starts its deadline.
          if (!r.waiting_since) r.waiting_since = after;
        }
      }
      if (broken.empty() && !r.connecting && (backend_ready & (POLLIN | POLLHUP | POLLERR)) && r.down.room()) {
        const std::size_t had = r.down.bytes.size();
        if (!read_into(r.backend, r.down)) broken = "-";
        if (r.down.bytes.size() > had) {
          moved = true;
          r.waiting_since.reset();
        }
      }
      if (broken.empty() && !r.down.bytes.empty() && (client_ready & POLLOUT) && !write_from(r.client, r.down))
        broken = "-";
      if (broken.empty() && !r.connecting && !r.up.bytes.empty() && (backend_ready & POLLOUT) &&
          !write_from(r.backend, r.up))
        broken = "-";
      if (broken.empty() && r.backend < 0 && !r.up.bytes.empty() && !open_backend(r))
        broken = "the server behind the relay cannot be reached";
      if (r.up.bytes.size() < up_before || r.down.bytes.size() < down_before) moved = true;
      if (moved) r.last_moved = after;
      // The client is done sending: the server hears so once it has it all.
      if (broken.empty() && r.up.ended && r.up.bytes.empty() && !r.connecting && !r.backend_shut) {
        ::shutdown(r.backend, SHUT_WR);
        r.backend_shut = true;
      }
      // The server closed: whatever it sent is delivered, then the client's
      // side goes too. A client that closed is gone, whatever remains.
      const bool done = (r.down.ended && r.down.bytes.empty()) || (r.up.ended && r.backend_shut && r.down.ended) ||
                        (r.backend < 0 && r.up.ended && r.up.bytes.empty());
      if (!broken.empty() && broken != "-") {
        it = close_relay(it, broken);
      } else if (broken == "-" || done) {
        it = close_relay(it, "");
      } else {
        ++it;
      }
    }
    if (fds[0].revents & POLLIN) {
      // A burst is taken in at once, but not without end: the relays
      // already connected must be served in between.
      for (int i = 0; i < 256 && accept_one(); ++i) {
      }
    }
  }
}

}  // namespace update_server

// The update server's public side: every connection is accepted here and
// relayed to the HTTPS server on a loopback port. The HTTPS server takes a
// worker per connection and only knows per-read time-outs, so a client that
// drips a byte now and then, or opens many connections and never speaks,
// would hold its workers for ever; here such connections cost a socket
// each and are cut by a deadline or a bound per client address.

#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace update_server {

struct FrontLimits {
  // Connections one client address may hold at once.
  int per_address = 8;
  // From a request's first byte (the connection's accept for the first) to
  // the answer's first byte: the HTTPS server answers only once it has the
  // whole request, so this covers the handshake, the headers and the body.
  std::chrono::milliseconds answer_deadline{10000};
  // Nothing moving either way while no request waits for its answer.
  std::chrono::milliseconds idle_limit{5000};
};

class Front {
 public:
  // Listens on host:port (port 0 picks a free one); throws when it cannot.
  Front(const std::string& host, int port, FrontLimits limits, std::function<void(const std::string&)> log);
  ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  int port() const { return port_; }
  // Relays to 127.0.0.1:backend_port; returns only on a fatal error.
  void run(int backend_port);
  // The client address behind the relay's connection from this local port,
  // so the HTTPS server's log names the real client.
  std::string client_of(int relay_port) const;

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  FrontLimits limits_;
  std::function<void(const std::string&)> log_;
  mutable std::mutex clients_mutex_;
  std::map<int, std::string> clients_;
  friend struct FrontLoop;
};

// The HTTPS server listens with a backlog of 5: a burst of connections
// relayed at once overflows it, and each dropped connect is retried only a
// second later. Finds this process's listening socket on the loopback port
// and lets it queue `backlog`; false when there is none.
bool widen_listen_backlog(int port, int backlog);

}  // namespace update_server

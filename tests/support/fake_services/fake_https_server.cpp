#include "fake_services/fake_https_server.h"

#include <httplib.h>

#include <openssl/ssl.h>

#include "platform/test_only.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fake_services {

// The folder is a macro fixed at build time; the other certificate and key paths are built on it.
fs::path test_certificate_dir() {
  return TARVO_TEST_CERT_DIR;
}
fs::path test_ca_file() {
  return test_certificate_dir() / "test-ca.pem";
}
fs::path stranger_ca_file() {
  return test_certificate_dir() / "stranger-ca.pem";
}
fs::path service_account_private_key_file() {
  return test_certificate_dir() / "service-account-key.pem";
}
fs::path stranger_service_account_private_key_file() {
  return test_certificate_dir() / "stranger-service-account-key.pem";
}

namespace {

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative char values.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Gives -1 for anything that is not a hex digit, which form_decode uses to spot a broken escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Query and form decoding: "+" is a blank, %XX a byte.
std::string form_decode(std::string_view text) {
  // A "%" without two hex digits after it stays as it is, so decoding cannot fail. "a%2Fb+c"
  // becomes "a/b c": 2 * 16 + 15 = 47 is the slash.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct Route {
  std::string method;
  std::string path;
  bool prefix = false;
  Handler handler;

  bool matches(const RecordedRequest& request) const {
    // "*" takes any method, and a GET route also answers HEAD.
    const bool method_ok = method == "*" || method == request.method || (method == "GET" && request.method == "HEAD");
    if (!method_ok) {
      return false;
    }
    return prefix ? request.path.rfind(path, 0) == 0 : request.path == path;
  }
};

std::pair<fs::path, fs::path> certificate_files(ServerCertificate certificate) {
  const fs::path dir = test_certificate_dir();
  switch (certificate) {
    case ServerCertificate::stranger:
      return {dir / "stranger-server.pem", dir / "stranger-server-key.pem"};
    case ServerCertificate::wrong_name:
      return {dir / "wrong-name-server.pem", dir / "wrong-name-server-key.pem"};
    case ServerCertificate::trusted:
      // Leaves the switch for the return below, so the function gives a value on every path.
      break;
  }
  return {dir / "server.pem", dir / "server-key.pem"};
}

// The socket of the connection this thread serves: httplib answers each
// connection on one thread, from the TLS handshake to its last request.
thread_local std::intptr_t connection_socket = -1;

void remember_connection_socket(const SSL* ssl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_START) != 0) {
    connection_socket = SSL_get_fd(ssl);
  }
}

// The client sees its connection end without a byte of an answer, and the
// server's own writes that follow go nowhere.
void drop_connection() {
  if (connection_socket >= 0) {
    platform::test_only::cut_connection(connection_socket);
  }
}

}  // namespace

// Keeps the order and any repeated names, and skips empty pieces: "a=1&&b" gives ("a", "1") and
// ("b", "").
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    // For the last piece find gives npos, which min turns into the text's length. start then
    // becomes length + 1 and ends the loop.
    const std::size_t end = std::min(text.find('&', start), text.size());
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      // Splitting comes before decoding, so an escaped "&" or "=" stays part of the name or value.
      // Just the first "=" separates; later ones belong to the value.
      const std::size_t eq = piece.find('=');
      out.emplace_back(form_decode(piece.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

// Header names ignore case in HTTP, so both sides are lowered. The first match wins.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) {
      return value;
    }
  }
  return std::nullopt;
}

// Unlike header(), this compares the name exactly. A parameter that is present but empty gives "",
// not nullopt.
std::optional<std::string> RecordedRequest::param(const std::string& name) const {
  for (const auto& [key, value] : query_params) {
    if (key == name) {
      return value;
    }
  }
  return std::nullopt;
}

FakeResponse FakeResponse::json(int status, const std::string& json_text) {
  FakeResponse r;
  r.status = status;
  r.body = json_text;
  return r;
}

FakeResponse FakeResponse::text(int status, const std::string& body, const std::string& content_type) {
  FakeResponse r;
  r.status = status;
  r.body = body;
  r.content_type = content_type;
  return r;
}

FakeResponse FakeResponse::redirect(const std::string& location, int status) {
  FakeResponse r;
  r.status = status;
  r.content_type = "text/plain";
  r.headers.emplace_back("Location", location);
  return r;
}

struct FakeHttpsServer::Impl {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::vector<Route> routes;
  std::vector<RecordedRequest> requests;

  // Delays wait on this, so that stopping the server never waits them out.
  std::mutex stop_mutex;
  std::condition_variable stop_signal;
  bool stopping = false;

  // Returns true when the full time has passed and false when the server is stopping. Since
  // wait_for tests the condition first, a call made after the stop returns at once.
  bool pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(stop_mutex);
    return !stop_signal.wait_for(lock, duration, [this] { return stopping; });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    if (const std::size_t q = req.target.find('?'); q != std::string::npos) {
      rec.query = req.target.substr(q + 1);
      rec.query_params = parse_form(rec.query);
    }
    for (const auto& [key, value] : req.headers) {
      rec.headers.emplace_back(key, value);
    }
    rec.body = req.body;
    rec.remote_port = req.remote_port;

    Handler handler;
    {
      std::lock_guard lock(mutex);
      requests.push_back(rec);
      for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if (it->matches(rec)) {
          handler = it->handler;
          break;
        }
      }
    }
    FakeResponse answer;
    if (!handler) {
      answer = FakeResponse::json(404, R"({"error":"no handler for this path in the fake server"})");
    } else {
      try {
        answer = handler(rec);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "fake server handler for %s %s threw: %s\n", rec.method.c_str(), rec.path.c_str(),
                     e.what());
        answer = FakeResponse::text(500, std::string("fake handler failed: ") + e.what());
      }
    }
    if (answer.delay.count() > 0 && !pause(answer.delay)) {
      res.status = 503;
      return;
    }
    if (answer.drop_connection) {
      drop_connection();
      res.status = 500;
      return;
    }
    res.status = answer.status;
    for (const auto& [key, value] : answer.headers) {
      res.set_header(key.c_str(), value);
    }
    if (answer.stream) {
      auto sent = std::make_shared<std::uint64_t>(0);
      res.set_chunked_content_provider(
          answer.content_type.c_str(), [this, sent, stream = answer.stream](std::size_t, httplib::DataSink& sink) {
            const FakeResponse::Piece piece = stream(*sent);
            if (piece.pause_before.count() > 0 && !pause(piece.pause_before)) return false;
            if (!piece.bytes.empty() && !sink.write(piece.bytes.data(), piece.bytes.size())) return false;
            *sent += piece.bytes.size();
            if (piece.last) sink.done();
            return true;
          });
      return;
    }
    if (answer.close_after_answer) {
      auto body = std::make_shared<std::string>(std::move(answer.body));
      res.set_content_provider(
          body->size(), answer.content_type.c_str(),
          [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
          },
          // Runs on this connection's thread once the answer has gone out.
          [](bool) { drop_connection(); });
      return;
    }
    if (answer.chunks <= 1 || answer.body.size() < 2) {
      res.set_content(answer.body, answer.content_type.c_str());
      return;
    }
    auto body = std::make_shared<std::string>(std::move(answer.body));
    const std::size_t piece =
        (body->size() + static_cast<std::size_t>(answer.chunks) - 1) / static_cast<std::size_t>(answer.chunks);
    const auto gap = answer.chunk_pause;
    res.set_content_provider(body->size(), answer.content_type.c_str(),
                             [this, body, piece, gap](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (offset > 0 && !pause(gap)) {
                                 return false;
                               }
                               sink.write(body->data() + offset, std::min(piece, length));
                               return true;
                             });
  }
};

FakeHttpsServer::FakeHttpsServer(ServerCertificate certificate) : impl_(std::make_unique<Impl>()) {
  const auto [cert, key] = certificate_files(certificate);
  impl_->server = std::make_unique<httplib::SSLServer>(cert.string().c_str(), key.string().c_str());
  if (impl_->server->is_valid()) {
    SSL_CTX_set_info_callback(impl_->server->ssl_context(), remember_connection_socket);
  }
  if (!impl_->server->is_valid()) {
    throw std::runtime_error("fake server: cannot load " + cert.string());
  }
  // Short keep-alive: a connection a client leaves open must not hold up the
  // server's stop at the end of a test.
  impl_->server->set_keep_alive_timeout(1);
  // Headers and body go out in separate writes; without this each answer
  // waits for the client's delayed acknowledgement (40 ms on Linux).
  impl_->server->set_tcp_nodelay(true);
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  impl_->server->Get(".*", handler);
  impl_->server->Post(".*", handler);
  impl_->server->Put(".*", handler);
  impl_->server->Patch(".*", handler);
  impl_->server->Delete(".*", handler);
  impl_->server->Options(".*", handler);
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) {
    throw std::runtime_error("fake server: cannot bind to 127.0.0.1");
  }
  impl_->thread = std::thread([impl = impl_.get()] { impl->server->listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!impl_->server->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      impl_->server->stop();
      impl_->thread.join();
      throw std::runtime_error("fake server: did not start listening");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeHttpsServer::~FakeHttpsServer() {
  {
    // The flag is set under the mutex the waiters use; otherwise a waiter between its test and its
    // sleep could miss the signal. Waking them comes before stop and join, as the listening thread
    // has to wait for requests still in progress.
    std::lock_guard lock(impl_->stop_mutex);
    impl_->stopping = true;
  }
  impl_->stop_signal.notify_all();
  impl_->server->stop();
  impl_->thread.join();
}

int FakeHttpsServer::port() const {
  return impl_->port;
}

std::string FakeHttpsServer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port);
}

// Can be called while the server runs; the new route counts from the next lookup. The handler runs
// on a server thread, so data it shares with the test needs its own lock.
void FakeHttpsServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back(Route{method, path, false, std::move(handler)});
}

void FakeHttpsServer::on_prefix(const std::string& method, const std::string& path_prefix, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back(Route{method, path_prefix, true, std::move(handler)});
}

// Gives the answers in turn and then repeats the last: with two answers, the requests get indexes
// 0, 1, 1 and so on. An empty list is refused because there would be nothing to repeat.
void FakeHttpsServer::script(const std::string& method, const std::string& path, std::vector<FakeResponse> responses) {
  if (responses.empty()) {
    throw std::invalid_argument("fake server: a script needs at least one answer");
  }
  struct Script {
    std::mutex mutex;
    std::vector<FakeResponse> responses;
    std::size_t next = 0;
  };
  // The handler is copied for each request, so the position must live in shared state; a plain
  // captured counter would start again in every copy. The state has its own mutex because handlers
  // run outside the routes' lock.
  auto state = std::make_shared<Script>();
  state->responses = std::move(responses);
  on(method, path, [state](const RecordedRequest&) {
    std::lock_guard lock(state->mutex);
    const std::size_t index = std::min(state->next, state->responses.size() - 1);
    ++state->next;
    return state->responses[index];
  });
}

// Returns a copy, so the caller can go through it while new requests come in.
std::vector<RecordedRequest> FakeHttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> FakeHttpsServer::requests_to(const std::string& path) const {
  std::vector<RecordedRequest> out;
  // requests() returns a copy that lives until the loop ends, so moving elements out of it leaves
  // the server's own list untouched.
  for (auto& r : requests()) {
    if (r.path == path) {
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::size_t FakeHttpsServer::count(const std::string& method, const std::string& path) const {
  std::size_t n = 0;
  for (const auto& r : requests()) {
    // The method must match exactly, so a HEAD request answered by a GET route is not counted as
    // GET.
    n += (r.method == method && r.path == path) ? 1 : 0;
  }
  return n;
}

void FakeHttpsServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  // Routes stay registered, and a script goes on from where it was.
  impl_->requests.clear();
}

TrustTestCa::TrustTestCa() : TrustTestCa(test_ca_file()) {}

TrustTestCa::TrustTestCa(const fs::path& bundle) {
  // OpenSSL reads this variable when a client loads its default CA locations, so this object must
  // exist before the client does that.
  env_.set("SSL_CERT_FILE", bundle.string());
}

}  // namespace fake_services

#pragma once

// A real HTTPS server on 127.0.0.1 for tests, on a port the system chooses,
// presenting a certificate of the test authority that the build makes. Tests
// register handlers per path, script answers (status sequences, delays, slow
// bodies) and afterwards look at every request the server received.
//
// The program under test trusts the server only through SSL_CERT_FILE; use
// trust_test_ca() (or pass test_ca_file() to a child) for that.

#include "support/scoped_env.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_services {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Files made by the build (gen_test_certs.sh).
fs::path test_certificate_dir();
fs::path test_ca_file();      // the authority the tests trust
fs::path stranger_ca_file();  // an authority that issued stranger_server
fs::path service_account_private_key_file();
fs::path stranger_service_account_private_key_file();

// "a=1&b=x+y" as name/value pairs in their order, "+" and %XX decoded.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view text);

// Which certificate the server presents.
enum class ServerCertificate {
  trusted,     // issued by test_ca_file() for 127.0.0.1 and localhost
  stranger,    // same names, issued by an authority the tests do not trust
  wrong_name,  // issued by test_ca_file(), but for another host name
};

struct RecordedRequest {
  std::string method;
  std::string path;                                               // percent-decoded, without the query
  std::string target;                                             // as sent: path and query, still encoded
  std::string query;                                              // as sent, without "?"
  std::vector<std::pair<std::string, std::string>> query_params;  // decoded, in the order sent
  Headers headers;
  std::string body;
  int remote_port = 0;  // the client's port: equal ports mean one connection

  // First header or parameter of that name (headers without regard to case).
  std::optional<std::string> header(const std::string& name) const;
  std::optional<std::string> param(const std::string& name) const;
};

struct FakeResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  Headers headers;
  // Wait before the status line goes out.
  std::chrono::milliseconds delay{0};
  // When set, the body goes out in this many pieces with the pause between
  // them (a slow but steady server).
  int chunks = 1;
  std::chrono::milliseconds chunk_pause{0};
  // The server reads the whole request, records it, and then closes the
  // connection without sending a byte of an answer: a service that went
  // away after it took the request.
  bool drop_connection = false;
  // The server sends the whole answer and then closes the connection without
  // having said so (no "Connection: close"), as one whose keep-alive time ran
  // out: a client that kept the connection finds it gone at its next request.
  bool close_after_answer = false;

  // A body made piece by piece and sent chunked, without Content-Length: a
  // server that does not know or will not say how much follows. Called with
  // the bytes sent so far; the server waits `pause_before` (cut short when it
  // stops), sends `bytes`, and ends the body after a piece with `last` set.
  struct Piece {
    std::string bytes;
    std::chrono::milliseconds pause_before{0};
    bool last = false;
  };
  std::function<Piece(std::uint64_t sent)> stream;

  static FakeResponse json(int status, const std::string& json_text);
  static FakeResponse text(int status, const std::string& body, const std::string& content_type = "text/plain");
  static FakeResponse redirect(const std::string& location, int status = 302);
};

using Handler = std::function<FakeResponse(const RecordedRequest&)>;

class FakeHttpsServer {
 public:
  explicit FakeHttpsServer(ServerCertificate certificate = ServerCertificate::trusted);
  ~FakeHttpsServer();
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

  int port() const;
  // "https://127.0.0.1:<port>"
  std::string base_url() const;
  std::string url(const std::string& path) const { return base_url() + path; }

  // Handlers for a method ("GET", "POST", …; "*" for any) and an exact
  // decoded path, or every path that begins with a prefix. A later
  // registration for the same request wins, so a test can override a
  // ready-made behaviour.
  void on(const std::string& method, const std::string& path, Handler handler);
  void on_prefix(const std::string& method, const std::string& path_prefix, Handler handler);
  // Successive requests get successive answers; the last one repeats.
  void script(const std::string& method, const std::string& path, std::vector<FakeResponse> responses);

  // Every request received so far, in order of arrival (also those no
  // handler knew: they got 404).
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& path) const;
  std::size_t count(const std::string& method, const std::string& path) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Points SSL_CERT_FILE of this process (and so of its children) at the test
// authority for the lifetime of the object.
class TrustTestCa {
 public:
  TrustTestCa();
  explicit TrustTestCa(const fs::path& bundle);

 private:
  test_support::ScopedEnv env_;
};

}  // namespace fake_services

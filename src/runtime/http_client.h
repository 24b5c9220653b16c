#pragma once

// The one HTTPS client of the program. Every network call (the job sheet, SMS,
// the update server, the technician's web app) goes through HttpClient, which
// only speaks HTTPS with verified certificates.
//
// The implementation sits in a module loaded on first use (tarvo-net beside
// the executable), because linking the transfer library into the executable
// would slow down the start of every process, also of the many that never
// touch the network.

#include "runtime/errors.h"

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

namespace runtime {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The status line and headers of the final answer (no redirect hop, no 1xx).
struct HttpResponseHead {
  long status = 0;
  HttpHeaders headers;

  // First header of that name, compared without regard to letter case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  // Time allowed for name resolution, TCP connect and the TLS handshake.
  std::chrono::milliseconds connect_timeout{10000};
  // Longest silence allowed once connected: no byte sent or received for this
  // long ends the request. It is not a limit on the whole transfer, so a long
  // download that keeps flowing never times out.
  std::chrono::milliseconds read_timeout{30000};
  // Longest time the whole request may take, from its start to the last byte
  // of the answer; zero means no such limit. A server that trickles its
  // answer a byte at a time never trips read_timeout, so a caller that knows
  // how long an answer may reasonably take sets this as well.
  std::chrono::milliseconds total_timeout{0};
  // Slowest pace a transfer may keep up: fewer than min_rate_bytes arriving
  // in any stretch of min_rate_window ends the request. A server that drips
  // a byte now and then defeats read_timeout and, for a long download, a
  // total time-out generous enough for a slow line; this catches it after
  // one window. Zero bytes means no such limit.
  std::uint64_t min_rate_bytes = 0;
  std::chrono::milliseconds min_rate_window{30000};
  // Polled while the request runs (at least every 100 ms); true ends it with
  // HttpError of kind cancelled. Lets a window that closes stop a download
  // at once instead of waiting for the server.
  std::function<bool()> cancelled;
  // Redirects are followed only where the caller asks; each hop must be HTTPS.
  bool follow_redirects = false;
  // For a request that must not reach the server twice: an SMS send, any POST
  // that makes something. The transfer library silently sends a request again
  // on a new connection when a kept-alive connection turns out to be closed,
  // yet the server may have read and acted on the first copy before it closed
  // it. Such a request goes on a connection of its own, used for nothing
  // after it, so there is no earlier connection to fall back from; when it
  // breaks, send() reports the failure and nothing here sends it again.
  bool must_not_repeat = false;

  // Optional streaming. on_head runs once, when the final answer's headers are
  // complete; with on_body set the body goes there chunk by chunk and the
  // response's body stays empty. An exception thrown by either ends the
  // transfer and reaches the caller of send() unchanged.
  std::function<void(const HttpResponseHead&)> on_head;
  std::function<void(std::string_view chunk)> on_body;
};

struct HttpResponse : HttpResponseHead {
  std::string body;
  // Address of the final answer after redirects, as the server named it.
  std::string effective_url;
};

// A failed request: no answer came (an answer with any status is a response,
// not an error). The text names the host and the reason and never holds
// header values, bodies or the query part of the address, where keys and
// tokens travel.
class HttpError : public UserError {
 public:
  enum class Kind {
    invalid_url,  // not an https:// address, or malformed
    connect,      // name resolution or TCP connect failed
    timed_out,    // connect, read or total time-out
    certificate,  // the server's certificate did not verify
    tls,          // other failures of the secure channel
    transfer,     // the connection broke or the answer was malformed
    unavailable,  // the network module could not be loaded
    too_slow,     // fewer bytes than min_rate_bytes in one min_rate_window
    cancelled,    // the request's cancelled hook said so
  };

  HttpError(Kind kind, const std::string& message);
  ~HttpError() override;

  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// One client keeps its connections open between requests to the same server.
// A client is used by one thread at a time; make one per thread.
class HttpClient {
 public:
  HttpClient() = default;
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Throws HttpError when no answer arrives; exceptions of the request's
  // callbacks pass through.
  virtual HttpResponse send(const HttpRequest& request) = 0;
};

using HttpClientFactory = std::function<std::unique_ptr<HttpClient>()>;

// A new client from the network module (loaded on the first call, kept loaded
// for the life of the process); a test gives its own through Services. Throws
// HttpError of kind unavailable when the module is missing or broken.
std::unique_ptr<HttpClient> make_http_client();

// The file make_http_client loads: beside the running executable.
std::filesystem::path http_module_path();

// Name of the factory function the module exports with C linkage. The suffix
// changes whenever the interface above changes, so an old module beside a new
// executable fails to load instead of misbehaving.
inline constexpr const char* HTTP_MODULE_FACTORY_SYMBOL = "tarvo_net_create_http_client_v3";
using HttpModuleFactoryFunction = HttpClient* (*)();

// The certificate bundle to trust instead of the system's: the file named by
// SSL_CERT_FILE when that is set and not empty. The transfer library does not
// read the variable itself, and tests trust their own authority only this way.
std::optional<std::string> ca_bundle_file();

// --- addresses --------------------------------------------------------------

// Throws HttpError(invalid_url) unless the address is https:// with a host.
// A plain http:// address gets a text of its own, since it is the likely typo.
void require_https_url(std::string_view url);

// The address as it may be shown: user name, password, query and fragment
// dropped ("?…" marks a dropped query).
std::string redact_url(std::string_view url);

// Host (and port when given) of an address, for messages.
std::string url_host(std::string_view url);

// Percent-encoding of one query or form component (RFC 3986 unreserved kept).
std::string url_encode(std::string_view text);

// name=value pairs joined with "&", each side encoded, in the given order.
std::string encode_query(const std::vector<std::pair<std::string, std::string>>& params);

// The address with the query appended ("?" or "&" as needed).
std::string url_with_query(std::string_view url, const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace runtime

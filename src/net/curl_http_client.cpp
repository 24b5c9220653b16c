#include "net/curl_http_client.h"

#include "runtime/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace net {

namespace {

using runtime::HttpError;
using Clock = std::chrono::steady_clock;
using Kind = HttpError::Kind;

// Clients built at the same time on several threads wait here for a single curl_global_init, which
// has to be done before the first handle is made.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "5 s", "0,5 s": seconds the way the technician reads them.
std::string seconds_text(std::chrono::milliseconds ms) {
  // Tenths are cut, not rounded, and left out when zero: 1590 ms reads "1,5 s" and 2040 ms reads
  // "2 s".
  const long long whole = ms.count() / 1000;
  const long long tenths = (ms.count() % 1000) / 100;
  if (tenths == 0) {
    return std::to_string(whole) + " s";
  }
  return std::to_string(whole) + "," + std::to_string(tenths) + " s";
}

// libcurl passes header lines with their line end; once it is removed, the blank line that closes
// a head is simply empty.
std::string_view strip_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// 127.x.x.x, ::1 and localhost: never worth a proxy, and a proxy from the
// environment must not catch requests to a local service.
bool is_loopback_host(std::string host_port) {
  if (!host_port.empty() && host_port.front() == '[') {
    return host_port.rfind("[::1]", 0) == 0;
  }
  host_port = runtime::ascii_lower(host_port.substr(0, host_port.find(':')));
  return host_port == "localhost" || host_port.rfind("127.", 0) == 0;
}

// 304 answers a conditional request and sends the client nowhere else, so it counts as a plain
// answer.
bool is_redirect_status(long status) {
  return status >= 300 && status < 400 && status != 304;
}

// State of one send(), reached from libcurl's callbacks.
struct Transfer {
  const runtime::HttpRequest* request = nullptr;
  runtime::HttpResponse response;
  long hop_status = 0;
  runtime::HttpHeaders hop_headers;
  bool head_complete = false;
  bool connected = false;
  bool over_total_time = false;
  bool too_slow = false;
  bool cancelled = false;
  Clock::time_point last_activity;
  curl_off_t last_down = 0;
  std::uint64_t body_bytes = 0;
  curl_off_t last_up = 0;
  // A C++ exception must not travel through libcurl's C frames, so the callbacks park it here and
  // send() throws it again.
  std::exception_ptr callback_error;
};

// Judges a head at its closing blank line. Interim 1xx heads are not final, nor is a redirect that
// libcurl will follow, which takes a Location with a value. With following on, 302 with a Location
// gives false, while 302 without one and 404 give true.
bool hop_is_final(const Transfer& t) {
  if (t.hop_status < 200) {
    return false;
  }
  if (!t.request->follow_redirects || !is_redirect_status(t.hop_status)) {
    return true;
  }
  for (const auto& [name, value] : t.hop_headers) {
    if (runtime::ascii_lower(name) == "location" && !value.empty()) {
      return false;
    }
  }
  return true;
}

// Called by libcurl once for each complete header line, the blank one included. A return value
// other than the byte count aborts the transfer, which is how a throwing on_head stops it.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->last_activity = Clock::now();
  if (t->head_complete) {
    return n;  // trailers of a chunked body
  }
  const std::string_view line = strip_line_end(std::string_view(data, n));
  if (line.substr(0, 5) == "HTTP/") {
    t->hop_status = 0;
    t->hop_headers.clear();
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      // Reads the digits behind the first space, so "HTTP/1.1 200 OK" and "HTTP/2 200" both build
      // up 2, 20, 200.
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        t->hop_status = t->hop_status * 10 + (line[i] - '0');
      }
    }
    return n;
  }
  if (line.empty()) {
    if (hop_is_final(*t)) {
      t->head_complete = true;
      t->response.status = t->hop_status;
      t->response.headers = t->hop_headers;
      // The callback gets the status and headers before the body of this answer is delivered.
      // effective_url is not filled in yet; send() does that after the transfer.
      if (t->request->on_head) {
        try {
          t->request->on_head(t->response);
        } catch (...) {
          t->callback_error = std::current_exception();
          return 0;
        }
      }
    }
    return n;
  }
  // A line that starts with a blank continues the value of the header before it and is joined to
  // it with one space.
  if ((line.front() == ' ' || line.front() == '\t') && !t->hop_headers.empty()) {
    t->hop_headers.back().second += " " + runtime::trim(line);
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    // Repeated headers stay separate entries in the order they arrived; a line without a colon is
    // dropped.
    t->hop_headers.emplace_back(std::string(line.substr(0, colon)), runtime::trim(line.substr(colon + 1)));
  }
  return n;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->last_activity = Clock::now();
  t->body_bytes += n;
  if (t->request->on_body) {
    try {
      t->request->on_body(std::string_view(data, n));
    } catch (...) {
      t->callback_error = std::current_exception();
      return 0;
    }
  } else {
    t->response.body.append(data, n);
  }
  return n;
}

// libcurl calls this also while nothing moves, so only changed counters count as activity;
// stamping the time on each call would keep the read time-out from being reached. It is also what
// makes a long upload count, since the header and write callbacks see only received data.
int on_progress(void* user, curl_off_t /*down_total*/, curl_off_t down_now, curl_off_t /*up_total*/,
                curl_off_t up_now) {
  auto* t = static_cast<Transfer*>(user);
  if (down_now != t->last_down || up_now != t->last_up) {
    t->last_down = down_now;
    t->last_up = up_now;
    t->last_activity = Clock::now();
  }
  return 0;
}

// Called once the connection (with its TLS handshake) stands, also for a
// reused one and for each redirect hop: from here on the read time-out counts.
int on_connected(void* user, char* /*remote_ip*/, char* /*local_ip*/, int /*remote_port*/, int /*local_port*/) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  t->last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// The library's wording, with the address's query (where keys travel)
// replaced, should a message ever quote it.
std::string library_detail(CURLcode code, const char* error_buffer, const std::string& url) {
  // configure() empties the buffer for each request, so an empty one here means libcurl wrote no
  // specific message and its general text for the code is used.
  std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  detail = runtime::trim(detail);
  // For an address ending in "?id=7" the part "id=7" is replaced. A lone "?" at the end leaves
  // nothing to look for and is skipped.
  const std::size_t query = url.find('?');
  if (query != std::string::npos && query + 1 < url.size()) {
    detail = runtime::replace_all(detail, url.substr(query + 1), "…");
  }
  return detail;
}

// The received byte count sampled as the transfer runs: too slow once a whole
// window has passed in which fewer than the minimum arrived. Sliding, so a
// drip that begins right after a fast start is caught one window after it
// began, not at the end of a fixed window that the fast part filled.
class RateWatch {
 public:
  RateWatch(const runtime::HttpRequest& request, Clock::time_point started)
      : minimum_(request.min_rate_bytes), window_(std::max(request.min_rate_window, std::chrono::milliseconds(1))) {
    samples_.push_back({started, 0});
  }

  bool too_slow(Clock::time_point now, std::uint64_t received) {
    if (minimum_ == 0) return false;
    if (received != samples_.back().bytes) samples_.push_back({now, received});
    // Keep the newest sample that is at least a window old as the base.
    while (samples_.size() > 1 && now - samples_[1].time >= window_) samples_.pop_front();
    const Sample& base = samples_.front();
    return now - base.time >= window_ && received - base.bytes < minimum_;
  }

 private:
  struct Sample {
    Clock::time_point time;
    std::uint64_t bytes;
  };
  std::uint64_t minimum_;
  std::chrono::milliseconds window_;
  std::deque<Sample> samples_;
};

// Owns the header lines of one request. libcurl keeps only the pointer to such a list, so the
// object has to outlive the transfer, which is why send() holds it rather than configure().
class CurlHeaderList {
 public:
  ~CurlHeaderList() { curl_slist_free_all(list_); }
  void add(const std::string& line) {
    // A failed append returns null and leaves the old list as it was. Assigning straight to list_
    // would lose that list and leak it.
    curl_slist* next = curl_slist_append(list_, line.c_str());
    if (next == nullptr) {
      throw HttpError(Kind::transfer, "Nedostatek paměti pro hlavičky požadavku.");
    }
    list_ = next;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

class CurlHttpClient final : public runtime::HttpClient {
 public:
  CurlHttpClient() {
    global_init_once();
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (easy_ == nullptr || multi_ == nullptr) {
      release();
      throw HttpError(Kind::unavailable, "Síťovou knihovnu nelze inicializovat.");
    }
#ifndef _WIN32
    char* folder = nullptr;
    std::error_code ec;
    system_certificate_folder_ = curl_easy_getinfo(easy_, CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr &&
                                 std::filesystem::is_directory(folder, ec);
#endif
  }
  ~CurlHttpClient() override {
    release();
  }

  runtime::HttpResponse send(const runtime::HttpRequest& request) override;

 private:
  void release() {
    if (easy_ != nullptr) {
      curl_easy_cleanup(easy_);
      easy_ = nullptr;
    }
    if (multi_ != nullptr) {
      curl_multi_cleanup(multi_);
      multi_ = nullptr;
    }
  }
  void configure(const runtime::HttpRequest& request, Transfer& transfer, CurlHeaderList& headers);
  CURLcode run(const runtime::HttpRequest& request, Transfer& transfer);
  [[noreturn]] void fail(CURLcode code, const runtime::HttpRequest& request, const Transfer& transfer);

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;  // owns the connection cache kept between requests
  char error_buffer_[CURL_ERROR_SIZE] = {};
  bool system_certificate_folder_ = false;
};

void CurlHttpClient::configure(const runtime::HttpRequest& request, Transfer& transfer, CurlHeaderList& headers) {
  curl_easy_reset(easy_);
  error_buffer_[0] = '\0';
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
  // Only HTTPS, also for every redirect hop, and the certificate always checked.
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const auto bundle = runtime::ca_bundle_file()) {
    curl_easy_setopt(easy_, CURLOPT_CAINFO, bundle->c_str());
    // The named bundle replaces the system's store instead of adding to it.
    curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
  } else {
#ifdef _WIN32
    // An OpenSSL-built libcurl on Windows has no bundle of its own; the
    // system's store is what "the system's certificates" means there.
    curl_easy_setopt(easy_, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#else
    // The library's default is the system's bundle file together with the
    // system's folder of the same certificates, and it reads the whole bundle
    // (some 140 authorities: several times the cost of a handshake) into a
    // new store for every connection. From the folder alone it reads only
    // the authority that issued the server's chain, found by its name's hash.
    if (system_certificate_folder_) {
      curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
    }
#endif
  }
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  if (is_loopback_host(runtime::url_host(request.url))) {
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
  }
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, "tarvo-launcher");
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<long long>(1, request.connect_timeout.count())));
  if (request.must_not_repeat) {
    curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);

  const std::string method = runtime::ascii_lower(request.method);
  if (method == "get") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (method == "head") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else {
    // Always with a length, also "Content-Length: 0": a server must not have
    // to wait for the end of the connection to learn that no body follows.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.body.data());
    if (method != "post") {
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }

  for (const auto& [name, value] : request.headers) {
    headers.add(name + ": " + value);
  }
  // A body is sent at once; waiting for "100 Continue" only costs a second
  // with servers that never send it.
  headers.add("Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers.get());

  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, &transfer);
}

// Drives the transfer itself rather than through curl_easy_perform, so that
// the read time-out measures silence to the millisecond.
CURLcode CurlHttpClient::run(const runtime::HttpRequest& request, Transfer& transfer) {
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    throw HttpError(Kind::transfer, "Požadavek nelze zahájit.");
  }
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi_, easy_};

  const auto read_timeout = std::max(request.read_timeout, std::chrono::milliseconds(1));
  const auto started = Clock::now();
  const bool total_limited = request.total_timeout.count() > 0;
  const auto deadline = started + request.total_timeout;
  transfer.last_activity = started;
  RateWatch rate(request, started);
  while (true) {
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) {
      throw HttpError(Kind::transfer, std::string("Přenos selhal: ") + curl_multi_strerror(mc));
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        return message->data.result;
      }
    }
    const auto now = Clock::now();
    if (request.cancelled && request.cancelled()) {
      transfer.cancelled = true;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    if (rate.too_slow(now, transfer.body_bytes)) {
      transfer.too_slow = true;
      return CURLE_OPERATION_TIMEDOUT;
    }
    long long wait_ms = request.cancelled ? 100 : 1000;
    if (total_limited) {
      if (now >= deadline) {
        transfer.over_total_time = true;
        return CURLE_OPERATION_TIMEDOUT;
      }
      wait_ms = std::min<long long>(wait_ms,
                                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
    }
    if (transfer.connected) {
      const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer.last_activity);
      if (idle >= read_timeout) {
        return CURLE_OPERATION_TIMEDOUT;
      }
      wait_ms = std::min<long long>(wait_ms, (read_timeout - idle).count() + 1);
    }
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::clamp<long long>(wait_ms, 1, 1000)), nullptr);
  }
}

void CurlHttpClient::fail(CURLcode code, const runtime::HttpRequest& request, const Transfer& transfer) {
  const std::string host = runtime::url_host(request.url);
  const std::string detail = library_detail(code, error_buffer_, request.url);
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      if (transfer.cancelled) throw HttpError(Kind::cancelled, "Požadavek na server " + host + " byl zrušen.");
      throw HttpError(Kind::transfer, "Přenos se serverem " + host + " selhal: " + detail);
    case CURLE_OPERATION_TIMEDOUT:
      if (transfer.too_slow) {
        throw HttpError(Kind::too_slow, "Server " + host + " posílá data příliš pomalu (méně než " +
                                            std::to_string(request.min_rate_bytes) + " bajtů za " +
                                            seconds_text(request.min_rate_window) + ").");
      }
      if (transfer.over_total_time) {
        throw HttpError(Kind::timed_out, "Server " + host + " neposlal odpověď celou včas (limit " +
                                             seconds_text(request.total_timeout) + " na celý požadavek).");
      }
      if (!transfer.connected) {
        throw HttpError(Kind::timed_out, "Vypršel čas pro spojení se serverem " + host + " (" +
                                             seconds_text(request.connect_timeout) + ").");
      }
      throw HttpError(Kind::timed_out,
                      "Server " + host + " neodpověděl včas (" + seconds_text(request.read_timeout) + " bez dat).");
    case CURLE_COULDNT_RESOLVE_HOST:
      throw HttpError(Kind::connect, "Server " + host + " nelze najít: " + detail);
    case CURLE_COULDNT_CONNECT:
      throw HttpError(Kind::connect, "Nelze se spojit se serverem " + host + ": " + detail);
    case CURLE_PEER_FAILED_VERIFICATION:
      throw HttpError(Kind::certificate, "Certifikát serveru " + host + " se nepodařilo ověřit: " + detail);
    case CURLE_SSL_CACERT_BADFILE: {
      const auto bundle = runtime::ca_bundle_file();
      throw HttpError(Kind::certificate, "Soubor certifikačních autorit" +
                                             (bundle ? " " + *bundle + " (SSL_CERT_FILE)" : std::string()) +
                                             " nelze načíst: " + detail);
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      throw HttpError(Kind::tls, "Zabezpečené spojení se serverem " + host + " selhalo: " + detail);
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // The first address was checked before; this is a redirect hop.
      char* effective = nullptr;
      curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
      const std::string target = effective != nullptr ? runtime::redact_url(effective) : std::string("?");
      throw HttpError(Kind::invalid_url, "Server " + host + " přesměroval na adresu " + target +
                                             ", která nepoužívá https://; takové přesměrování není povoleno.");
    }
    case CURLE_TOO_MANY_REDIRECTS:
      throw HttpError(Kind::transfer, "Server " + host + " přesměrovává příliš mnohokrát.");
    case CURLE_URL_MALFORMAT:
      throw HttpError(Kind::invalid_url, "Adresa '" + runtime::redact_url(request.url) + "' není platná: " + detail);
    default:
      throw HttpError(Kind::transfer, "Přenos se serverem " + host + " selhal: " + detail);
  }
}

runtime::HttpResponse CurlHttpClient::send(const runtime::HttpRequest& request) {
  runtime::require_https_url(request.url);
  Transfer transfer;
  transfer.request = &request;
  CurlHeaderList headers;
  configure(request, transfer, headers);
  const CURLcode code = run(request, transfer);
  // The aborted transfer also carries a libcurl error code, so this test comes first and the
  // caller gets its own exception instead of a general transfer error.
  if (transfer.callback_error) {
    std::rethrow_exception(transfer.callback_error);
  }
  if (code != CURLE_OK) {
    fail(code, request, transfer);
  }
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  // Falls back to libcurl's status and the last headers read when on_header judged no head final;
  // on_head has not been called in that case.
  if (!transfer.head_complete) {
    transfer.response.status = status;
    transfer.response.headers = transfer.hop_headers;
  }
  char* effective = nullptr;
  // After redirects this is the address of the last hop, not request.url.
  if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    transfer.response.effective_url = effective;
  }
  // A member of a local object is not moved on return by itself; std::move saves copying the whole
  // body.
  return std::move(transfer.response);
}

}  // namespace

std::unique_ptr<runtime::HttpClient> make_curl_http_client() {
  return std::make_unique<CurlHttpClient>();
}

}  // namespace net

// The reference update server: answers the launcher's check request with the
// newest release of the asked channel from a folder that scripts/release.sh
// fills, and serves the packages. HTTPS only, as the launcher accepts no
// other; it writes nothing but its log.

#include "front.h"
#include "release_catalog.h"

#include "runtime/json_file.h"
#include "runtime/text.h"

#include <httplib.h>

#include <signal.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

const char* const HELP = R"(tarvo-update-server: the update server of Tarvo Launcher

Usage:
  tarvo-update-server --releases DIR --cert FILE --key FILE [options]

  --releases DIR     folder with the packages and their release records
                     (<package>.release.json, as scripts/release.sh writes
                     them); read again at each check, so copying a package and
                     its record into it publishes a release
  --cert FILE        TLS certificate chain (PEM) the server presents
  --key FILE         its private key (PEM)
  --host ADDRESS     address to listen on (default 127.0.0.1)
  --port N           port (default 8443; 0 picks a free one)
  --public-url URL   address the launchers reach this server at, used in
                     download_url (default https://<host>:<port>)
  --port-file FILE   write the port listened on into FILE once listening
  --log FILE         append the log here instead of standard error
  --per-address N    connections one client address may hold at once
                     (default 8); more are closed at once
  --answer-deadline S  seconds from a connection's start, or from a further
                     request's first byte, to the answer's first byte
                     (default 10): covers the TLS handshake, the headers and
                     the body; a connection that misses it is closed
  -h, --help         this text

Requests:
  POST /updates/api/check-update   JSON {device_id, current_version, channel,
                                   app_id}; answers latest_version,
                                   update_available, download_url,
                                   release_notes, channel, package_size,
                                   package_sha256 and package_signature (when
                                   the release is signed)
  GET  /updates/packages/<file>    the package, with Content-Length

A record that is broken, names a missing package or does not match it is not
offered; the log says why. One folder should hold the packages of one
platform: the check request does not name a platform.
)";

struct Options {
  fs::path releases;
  fs::path cert;
  fs::path key;
  std::string host = "127.0.0.1";
  int port = 8443;
  std::string public_url;
  fs::path port_file;
  fs::path log_file;
  update_server::FrontLimits limits;
};

// One instance is shared by the catalog's callback and the request handlers, which httplib runs on
// several threads. The mutex covers choosing the stream and writing, so lines from parallel
// requests do not mix.
class Log {
 public:
  // A log that was asked for but cannot be opened throws, which main turns into exit code 1 before
  // any port is bound.
  explicit Log(const fs::path& file) {
    if (!file.empty()) {
      file_.open(file, std::ios::app);
      if (!file_) throw std::runtime_error("cannot open the log " + file.string());
    }
  }
  void line(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::lock_guard<std::mutex> lock(mutex_);
    // The cast gives both branches the common type std::ostream, which the conditional needs in
    // order to yield a reference.
    std::ostream& out = file_.is_open() ? static_cast<std::ostream&>(file_) : std::cerr;
    out << '[' << stamp << "] " << text << std::endl;
  }

 private:
  std::mutex mutex_;
  std::ofstream file_;
};

// One line stays one line, whatever a client sends.
std::string shown(const std::string& text) {
  std::string out;
  // Only the first 200 bytes are kept, and a control byte such as a newline becomes '?', so "a\nb"
  // is logged as "a?b". The unsigned cast matters where char is signed: bytes of UTF-8 letters
  // would otherwise be negative and be replaced as well.
  for (const char c : text.substr(0, 200)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  return out;
}

constexpr std::uint64_t MAX_BODY_BYTES = 64 * 1024;
constexpr std::size_t WORKERS = 128;

// Returns the exit code so that main can report and leave in one statement; 2 marks a bad setup,
// while exceptions caught in main give 1.
int usage_error(const std::string& text) {
  std::cerr << "tarvo-update-server: " << text << " (see --help)\n";
  return 2;
}

// Bytes that are not valid UTF-8 are replaced in the output; with the default handler dump would
// throw on them while an error is being answered.
std::string json_error(const std::string& text) {
  return runtime::Json({{"error", text}}).dump(-1, ' ', false, runtime::Json::error_handler_t::replace);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << HELP;
      return 0;
    }
    if (i + 1 >= argc) return usage_error("option " + arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--releases") {
      o.releases = value;
    } else if (arg == "--cert") {
      o.cert = value;
    } else if (arg == "--key") {
      o.key = value;
    } else if (arg == "--host") {
      o.host = value;
    } else if (arg == "--port") {
      try {
        o.port = std::stoi(value);
      } catch (const std::exception&) {
        return usage_error("port '" + value + "' is not a number");
      }
    } else if (arg == "--public-url") {
      o.public_url = value;
    } else if (arg == "--port-file") {
      o.port_file = value;
    } else if (arg == "--log") {
      o.log_file = value;
    } else if (arg == "--per-address" || arg == "--answer-deadline") {
      int n = 0;
      try {
        n = std::stoi(value);
      } catch (const std::exception&) {
      }
      if (n <= 0) return usage_error(arg + " '" + value + "' is not a positive number");
      if (arg == "--per-address") {
        o.limits.per_address = n;
      } else {
        o.limits.answer_deadline = std::chrono::seconds(n);
      }
    } else {
      return usage_error("unknown option " + arg);
    }
  }
  if (o.releases.empty() || o.cert.empty() || o.key.empty())
    return usage_error("--releases, --cert and --key are needed");
  std::error_code ec;
  if (!fs::is_directory(o.releases, ec))
    return usage_error("the releases folder " + o.releases.string() + " is missing");

  // The front closes connections under the HTTPS server's feet (a missed
  // deadline); its next write must fail, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    Log log(o.log_file);
    update_server::Front front(o.host, o.port, o.limits, [&](const std::string& text) { log.line(text); });
    update_server::ReleaseCatalog catalog(o.releases, [&](const std::string& text) { log.line(text); });
    httplib::SSLServer server(o.cert.string().c_str(), o.key.string().c_str());
    if (!server.is_valid()) return usage_error("the certificate or key cannot be used");

    // A check request is a few hundred bytes; a package request has no body.
    // A larger one is refused from its headers, before a byte of it is read
    // (a chunked one as soon as it passes the limit).
    server.set_payload_max_length(MAX_BODY_BYTES);
    // Clients that connect and then send slowly or not at all each hold a
    // worker until a read times out; with many workers and short time-outs
    // a few dozen of them cannot keep the launchers' checks waiting.
    server.new_task_queue = [] { return new httplib::ThreadPool(WORKERS); };
    server.set_read_timeout(5, 0);
    server.set_write_timeout(10, 0);
    server.set_keep_alive_timeout(2);
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
      const std::string length = req.get_header_value("Content-Length");
      std::uint64_t declared = 0;
      for (const char c : length) {
        if (c < '0' || c > '9' || declared > MAX_BODY_BYTES) break;
        declared = declared * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (declared <= MAX_BODY_BYTES) return httplib::Server::HandlerResponse::Unhandled;
      log.line("request from " + front.client_of(req.remote_port) + " refused: body of " + shown(length) + " bytes");
      res.status = 413;
      // The unread body must not be taken for the next request.
      res.set_header("Connection", "close");
      res.set_content(json_error("request body too large"), "application/json");
      return httplib::Server::HandlerResponse::Handled;
    });

    std::string base = o.public_url;
    server.Post("/updates/api/check-update", [&](const httplib::Request& req, httplib::Response& res) {
      update_server::CheckRequest request;
      try {
        request = update_server::parse_check_request(req.body);
      } catch (const std::exception& error) {
        log.line(std::string("check refused from ") + front.client_of(req.remote_port) + ": " + error.what());
        res.status = 400;
        res.set_content(json_error(error.what()), "application/json");
        return;
      }
      const std::optional<update_server::Release> newest = catalog.newest(request.channel);
      const std::string answer = update_server::check_answer(request, newest, base);
      const runtime::Json parsed = runtime::Json::parse(answer);
      log.line("check device=" + shown(request.device_id) + " app=" + shown(request.app_id) +
               " channel=" + shown(request.channel) + " current=" + shown(request.current_version) +
               " latest=" + shown(parsed["latest_version"].get<std::string>()) +
               " update_available=" + (parsed["update_available"].get<bool>() ? "yes" : "no"));
      res.set_content(answer, "application/json");
    });
    server.Get(R"(/updates/packages/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
      const std::string file = req.matches[1];
      const std::optional<fs::path> package = catalog.package_file(file);
      if (!package) {
        log.line("package " + shown(file) + " not found");
        res.status = 404;
        res.set_content(json_error("no such package"), "application/json");
        return;
      }
      std::error_code size_error;
      const std::uint64_t size = fs::file_size(*package, size_error);
      auto in = std::make_shared<std::ifstream>(*package, std::ios::binary);
      if (size_error || !*in) {
        res.status = 500;
        res.set_content(json_error("package cannot be read"), "application/json");
        return;
      }
      log.line("package " + shown(file) + " sent to " + front.client_of(req.remote_port) + " (" + std::to_string(size) +
               " bytes)");
      res.set_content_provider(static_cast<std::size_t>(size), "application/zip",
                               [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::vector<char> buffer(std::min<std::size_t>(length, 1 << 16));
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                                 const std::streamsize n = in->gcount();
                                 if (n <= 0) return false;
                                 sink.write(buffer.data(), static_cast<std::size_t>(n));
                                 return true;
                               });
    });

    // The HTTPS server is reached only through the front, which holds the
    // public port.
    const int inner_port = server.bind_to_any_port("127.0.0.1");
    if (inner_port <= 0) return usage_error("cannot listen on a loopback port");
    if (!update_server::widen_listen_backlog(inner_port, 1024))
      log.line("the loopback port's queue stays short: bursts of connections will wait");
    const int port = front.port();
    if (base.empty()) base = "https://" + o.host + ":" + std::to_string(port);
    while (!base.empty() && base.back() == '/') base.pop_back();
    catalog.releases();  // the broken records show in the log at once
    std::thread inner([&] { server.listen_after_bind(); });
    log.line("listening on https://" + o.host + ":" + std::to_string(port) + ", releases from " + o.releases.string());
    if (!o.port_file.empty()) {
      std::ofstream(o.port_file) << port << "\n";
    }
    try {
      front.run(inner_port);
    } catch (...) {
      server.stop();
      inner.join();
      throw;
    }
    server.stop();
    inner.join();
  } catch (const std::exception& error) {
    std::cerr << "tarvo-update-server: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

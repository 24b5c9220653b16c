#include "runtime/http_client.h"

#include "runtime/on_demand_module.h"

#include "platform/platform.h"
#include "runtime/text.h"

#include <QString>

#include <algorithm>

#ifndef TARVO_NET_MODULE_FILE
#error "TARVO_NET_MODULE_FILE must name the network module's file"
#endif

namespace runtime {

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
  const std::string wanted = ascii_lower(name);
  for (const auto& [key, value] : headers) {
    if (ascii_lower(key) == wanted) {
      return value;
    }
  }
  return std::nullopt;
}

HttpError::HttpError(Kind kind, const std::string& message) : UserError(message), kind_(kind) {}
// Out of line, so that the type's identity lives in the runtime library and
// an error thrown inside the network module is caught as this type.
HttpError::~HttpError() = default;

HttpClient::~HttpClient() = default;

// --- module ------------------------------------------------------------------

namespace {

OnDemandModule& net_module() {
  static OnDemandModule module(TARVO_NET_MODULE_FILE, HTTP_MODULE_FACTORY_SYMBOL, "Síťový modul");
  return module;
}

}  // namespace

std::filesystem::path http_module_path() {
  return net_module().path();
}

std::optional<std::string> ca_bundle_file() {
  auto value = platform::get_env("SSL_CERT_FILE");
  if (!value || value->empty()) {
    return std::nullopt;
  }
  return value;
}

std::unique_ptr<HttpClient> make_http_client() {
  auto factory = reinterpret_cast<HttpModuleFactoryFunction>(net_module().factory());
  if (factory == nullptr) {
    throw HttpError(HttpError::Kind::unavailable, net_module().error());
  }
  return std::unique_ptr<HttpClient>(factory());
}

// --- addresses ---------------------------------------------------------------

namespace {

struct UrlParts {
  bool has_scheme = false;
  std::string scheme;     // lower case
  std::string host_port;  // without user information
  std::string path;
  bool has_query = false;
};

UrlParts split_url(std::string_view url) {
  UrlParts parts;
  const std::size_t sep = url.find("://");
  std::string_view rest = url;
  // Without a well-formed scheme the whole text up to "?" or "#" lands in path and host_port stays
  // empty.
  if (sep != std::string_view::npos && sep > 0) {
    const std::string_view scheme = url.substr(0, sep);
    bool letters = true;
    for (char c : scheme) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '-' || c == '.';
      letters = letters && ok;
    }
    if (letters) {
      parts.has_scheme = true;
      parts.scheme = ascii_lower(scheme);
      rest = url.substr(sep + 3);
      const std::size_t end = rest.find_first_of("/?#");
      std::string_view authority = rest.substr(0, end);
      // The last "@" ends the user information, so "u:p@q@host:8443" leaves "host:8443".
      const std::size_t at = authority.rfind('@');
      if (at != std::string_view::npos) {
        authority = authority.substr(at + 1);
      }
      parts.host_port = std::string(authority);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
  }
  const std::size_t query = rest.find('?');
  const std::size_t fragment = rest.find('#');
  // npos is the largest size_t, so min picks whichever mark exists, and the whole rest when
  // neither does.
  const std::size_t path_end = std::min(query, fragment);
  parts.path = std::string(rest.substr(0, path_end));
  // A "?" behind "#" belongs to the fragment: "/a#b?c" has no query.
  parts.has_query = query != std::string_view::npos && (fragment == std::string_view::npos || query < fragment);
  return parts;
}

}  // namespace

std::string redact_url(std::string_view url) {
  const UrlParts parts = split_url(url);
  std::string shown;
  if (parts.has_scheme) {
    shown = parts.scheme + "://" + parts.host_port;
  }
  shown += parts.path;
  if (parts.has_query) {
    shown += "?…";
  }
  return shown;
}

std::string url_host(std::string_view url) {
  return split_url(url).host_port;
}

void require_https_url(std::string_view url) {
  const UrlParts parts = split_url(url);
  const std::string shown = redact_url(url);
  // Unsigned matters here: as signed char, UTF-8 bytes from 0x80 up would be negative and count as
  // control characters.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) {
      throw HttpError(HttpError::Kind::invalid_url, "Adresa '" + shown + "' obsahuje mezery nebo řídicí znaky.");
    }
  }
  if (!parts.has_scheme) {
    throw HttpError(HttpError::Kind::invalid_url,
                    "Adresa '" + shown + "' není úplná webová adresa (musí začínat https://).");
  }
  if (parts.scheme == "http") {
    throw HttpError(HttpError::Kind::invalid_url,
                    "Nešifrované spojení není povoleno: adresa '" + shown + "' musí začínat https://.");
  }
  if (parts.scheme != "https") {
    throw HttpError(HttpError::Kind::invalid_url,
                    "Adresa '" + shown + "' nepoužívá https:// (jiné protokoly nejsou povoleny).");
  }
  std::string_view host = parts.host_port;
  // An IPv6 literal has colons of its own, so it is cut after "]": "[::1]:443" gives "[::1]".
  // Other hosts lose the port, which makes ":443" an empty host.
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) {
    throw HttpError(HttpError::Kind::invalid_url, "Adresa '" + shown + "' neobsahuje název serveru.");
  }
}

std::string url_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Works byte by byte, so a UTF-8 "č" becomes "%C4%8D" and a space "%20". Unsigned keeps the
  // shift below within the 16 hex digits.
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0f];
    }
  }
  return out;
}

std::string encode_query(const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    // Even a pair of empty texts writes "=", so out is empty only before the first pair.
    if (!out.empty()) {
      out += '&';
    }
    out += url_encode(name);
    out += '=';
    out += url_encode(value);
  }
  return out;
}

std::string url_with_query(std::string_view url, const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out(url);
  if (params.empty()) {
    return out;
  }
  const std::size_t fragment = out.find('#');
  std::string tail;
  if (fragment != std::string::npos) {
    tail = out.substr(fragment);
    out.resize(fragment);
  }
  if (out.find('?') == std::string::npos) {
    out += '?';
  } else if (out.back() != '?' && out.back() != '&') {
    out += '&';
  }
  return out + encode_query(params) + tail;
}

}  // namespace runtime

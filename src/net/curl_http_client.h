#pragma once

// The HTTPS client over libcurl. The executable reaches it only through the
// tarvo-net module (runtime::make_http_client); unit tests link it directly.

#include "runtime/http_client.h"

#include <memory>

namespace net {

std::unique_ptr<runtime::HttpClient> make_curl_http_client();

}  // namespace net

#pragma once

// The services of a test program that links the network library instead of
// loading the module beside an installed executable. Include it only in a
// program that links tarvo_net.

#include "net/curl_http_client.h"
#include "runtime/services.h"

namespace test_support {

inline runtime::Services linked_network_services() {
  runtime::Services services;
  services.http = [] { return net::make_curl_http_client(); };
  return services;
}

}  // namespace test_support

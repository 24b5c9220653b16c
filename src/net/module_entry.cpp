// The entry of the tarvo-net module: the one symbol the runtime looks up.

#include "net/curl_http_client.h"

#if defined(_WIN32)
#define TARVO_NET_EXPORT __declspec(dllexport)
#else
#define TARVO_NET_EXPORT __attribute__((visibility("default")))
#endif

// The name must equal runtime::HTTP_MODULE_FACTORY_SYMBOL.
extern "C" TARVO_NET_EXPORT runtime::HttpClient* tarvo_net_create_http_client_v3() {
  return net::make_curl_http_client().release();
}

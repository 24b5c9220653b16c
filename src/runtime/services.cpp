#include "runtime/services.h"

namespace runtime {

std::unique_ptr<HttpClient> Services::http_client() const {
  return http ? http() : make_http_client();
}

std::unique_ptr<ImageTools> Services::image_tools() const {
  return images ? images() : make_image_tools();
}

}  // namespace runtime

#pragma once

// What a task or a window reaches the outside world through. The program
// leaves it empty (the modules beside the executable); a test program gives
// the libraries it links instead, to the task run or the window it makes.

#include "runtime/http_client.h"
#include "runtime/image_tools.h"

#include <memory>

namespace runtime {

// An empty factory means the module beside the executable.
struct Services {
  HttpClientFactory http;
  ImageToolsFactory images;

  // Throw HttpError or ImageError of kind unavailable when the module is
  // missing or broken.
  std::unique_ptr<HttpClient> http_client() const;
  std::unique_ptr<ImageTools> image_tools() const;
};

}  // namespace runtime

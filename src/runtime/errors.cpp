#include "runtime/errors.h"
#include "runtime/text.h"

#include <cstdio>

namespace runtime {

int report_registry_error(const RegistryError& error) {
  const std::string message = one_line(error.what());
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace runtime

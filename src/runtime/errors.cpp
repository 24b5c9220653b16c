#include "runtime/errors.h"

#include <cstdio>

namespace runtime {

void abort_with_message(const std::string& message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  throw TaskExit{1};
}

}  // namespace runtime

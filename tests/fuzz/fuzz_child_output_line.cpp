// One line from a child: the reader always decides something, and a line it
// logs is never a control line.

#include "fuzz/fuzz_check.h"
#include "runtime/child_output_protocol.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const runtime::ChildLineAction action = runtime::handle_child_output_line(line);
  if (action.kind == runtime::ChildLineKind::log) {
    FUZZ_CHECK(line.rfind("@@LOG_CONTEXT@@", 0) != 0);
    FUZZ_CHECK(line.rfind("@@PROGRESS@@", 0) != 0);
  }
  (void)runtime::normalize_log_context_name(line);
  return 0;
}

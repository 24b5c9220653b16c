// The httpSMS service's answers are outside input: whatever the body, decoding
// it never fails, the shown text is one line of valid UTF-8 for a JSON answer,
// a history list holds only objects, and nothing nested deeper than the
// parser's limit ever gets as far as the recursive one-line writer.

#include "fuzz/fuzz_check.h"
#include "runtime/json_file.h"
#include "runtime/text.h"
#include "tasks/posilani_sms/httpsms_api.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace tasks::posilani_sms;

namespace {

int depth_of(const runtime::Json& value) {
  int deepest = 0;
  std::vector<std::pair<const runtime::Json*, int>> todo = {{&value, 1}};
  while (!todo.empty()) {
    const auto [v, d] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, d);
    for (const auto& child : *v) todo.emplace_back(&child, d + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const Payload payload = decode_payload(body);
  FUZZ_CHECK(runtime::is_valid_utf8(payload.text));
  if (payload.is_json) {
    FUZZ_CHECK(depth_of(payload.json) <= runtime::JSON_NESTING_LIMIT);
    const std::string shown = payload.shown();
    FUZZ_CHECK(runtime::is_valid_utf8(shown));
    if (payload.json.is_structured()) {
      FUZZ_CHECK(shown.find_first_of("\r\n") == std::string::npos);
    }
  } else {
    FUZZ_CHECK(payload.shown() == payload.text);
  }
  if (const auto messages = history_messages(payload)) {
    FUZZ_CHECK(payload.is_json && payload.json.is_structured());
    for (const auto& message : *messages) {
      FUZZ_CHECK(message.is_object());
    }
  }
  return 0;
}

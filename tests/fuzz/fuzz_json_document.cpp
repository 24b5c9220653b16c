// JSON files from disk: parsing refuses or gives a value, never one nested
// deeper than the limit; what we write reads back to the same value; merging
// over defaults keeps every default key first.

#include "fuzz/fuzz_check.h"
#include "runtime/json_file.h"
#include "runtime/path_registry.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  runtime::Json value;
  try {
    value = runtime::parse_json_text(text);
  } catch (const runtime::JsonParseError&) {
    return 0;
  }
  // Whatever was read, wrapped in as many arrays as the limit allows, is
  // nested too deep as soon as the value itself holds a level.
  const std::string wrapped =
      std::string(runtime::JSON_NESTING_LIMIT, '[') + std::string(text) + std::string(runtime::JSON_NESTING_LIMIT, ']');
  bool refused = false;
  try {
    (void)runtime::parse_json_text(wrapped);
  } catch (const runtime::JsonParseError&) {
    refused = true;
  }
  FUZZ_CHECK(refused == value.is_structured());
  const std::string written = runtime::dump_json_document(value);
  FUZZ_CHECK(!written.empty() && written.back() == '\n');
  FUZZ_CHECK(runtime::parse_json_text(written) == value);
  const runtime::Json merged = runtime::deep_merge(runtime::default_regex_config(), value);
  if (value.is_object()) {
    auto it = merged.begin();
    for (auto d = runtime::default_regex_config().begin(); d != runtime::default_regex_config().end(); ++d, ++it) {
      FUZZ_CHECK(it != merged.end() && it.key() == d.key());
    }
    FUZZ_CHECK(merged.size() >= value.size());
  } else {
    FUZZ_CHECK(merged == value);
  }
  (void)runtime::json_text_form(value);
  return 0;
}

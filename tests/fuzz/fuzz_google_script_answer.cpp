// The web app's answer is outside input: whatever its bytes, judging it never
// fails, the shown text is valid UTF-8, and an answer that is no JSON object
// is neither an error nor skipped and has no summary.

#include "fuzz/fuzz_check.h"
#include "runtime/text.h"
#include "tasks/google_script_automatika_a_slozky/web_app_answer.h"

#include <cstdint>
#include <string>

using namespace tasks::google_script_automatika_a_slozky;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (const char* content_type : {"application/json; charset=utf-8", "text/html"}) {
    const std::string shown = answer_text(content_type, body);
    FUZZ_CHECK(runtime::is_valid_utf8(shown));
  }
  const std::string message = html_message(runtime::utf8_with_replacement(body));
  FUZZ_CHECK(runtime::is_valid_utf8(message));
  FUZZ_CHECK(message == runtime::trim(message));
  FUZZ_CHECK(runtime::is_valid_utf8(decode_html_references(body)) || !runtime::is_valid_utf8(body));
  if (const auto answer = parse_answer(body)) {
    const Verdict verdict = classify(*answer);
    const std::string summary = summary_line(*answer);
    const auto issue = operational_issue(*answer);
    if (!answer->is_object()) {
      FUZZ_CHECK(verdict == Verdict::success);
      FUZZ_CHECK(summary.empty());
      FUZZ_CHECK(!issue);
    }
    // An operational issue always fails the run.
    if (issue) {
      FUZZ_CHECK(verdict == Verdict::error);
    }
  }
  return 0;
}

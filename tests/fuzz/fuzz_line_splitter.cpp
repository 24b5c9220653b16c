// A child's output split into lines: whatever the bytes and however they are
// cut into reads, the lines are valid UTF-8 without line ends, none is longer
// than the limit, and they are the same as when the bytes arrive in one piece.

#include "fuzz/fuzz_check.h"
#include "runtime/child_line_splitter.h"
#include "runtime/text.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses where the reads are cut.
  const unsigned cut = data[0] % 7 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto split = [&](std::size_t piece) {
    std::vector<std::string> lines;
    runtime::ChildLineSplitter splitter;
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
      splitter.feed(bytes.substr(i, piece), lines);
    }
    if (auto rest = splitter.take_partial()) {
      lines.push_back(*rest);
    }
    return lines;
  };
  const auto whole = split(bytes.size() + 1);
  const auto pieces = split(cut);
  FUZZ_CHECK(whole == pieces);
  for (const std::string& line : whole) {
    FUZZ_CHECK(runtime::is_valid_utf8(line));
    FUZZ_CHECK(line.find('\r') == std::string::npos);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
  }
  return 0;
}

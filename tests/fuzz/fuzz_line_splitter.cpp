// A child's output split into lines: whatever the bytes and however they are
// cut into reads, the lines are valid UTF-8, each ends in one LF, and they are
// the same as when the bytes arrive in one piece.

#include "fuzz/fuzz_check.h"
#include "runtime/child_process.h"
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
    runtime::LineSplitter splitter;
    auto keep = [&lines](const std::string& line) { lines.push_back(line); };
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
      splitter.feed(bytes.substr(i, piece), keep);
    }
    splitter.finish(keep);
    return lines;
  };
  const auto whole = split(bytes.size() + 1);
  const auto pieces = split(cut);
  FUZZ_CHECK(whole == pieces);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const std::string& line = whole[i];
    FUZZ_CHECK(runtime::is_valid_utf8(line));
    FUZZ_CHECK(line.find('\r') == std::string::npos);
    const std::size_t lf = line.find('\n');
    const bool last = i + 1 == whole.size();
    FUZZ_CHECK(lf == std::string::npos ? last : lf == line.size() - 1);
  }
  return 0;
}

// Job rows come from the sheet as typed by people: detection with the
// built-in patterns gives a cleaned code or nothing, never a crash.

#include "fuzz/fuzz_check.h"
#include "runtime/path_registry.h"
#include "tasks/posilani_sms/sms_text.h"
#include "tasks/posilani_sms/socket_detection.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto patterns = tasks::posilani_sms::compile_socket_patterns(runtime::default_regex_config());
  std::vector<std::string> row;
  std::string cell;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\t') {
      row.push_back(cell);
      cell.clear();
    } else {
      cell.push_back(static_cast<char>(data[i]));
    }
  }
  row.push_back(cell);
  const std::string code = tasks::posilani_sms::detect_socket(row, patterns);
  if (!code.empty()) {
    FUZZ_CHECK(tasks::posilani_sms::clean_socket(code) == code);
  }
  return 0;
}

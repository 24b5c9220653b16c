// Folder names on the server share and the count file, which the technician
// may edit by hand, are outside input of the monthly summary. A shown name
// is one line that cannot speak the child output protocol; a day folder name
// that counts is a real date that the copy task writes back to a name read as
// the same date; updating the count
// file keeps the new block, keeps every line outside this month's blocks and
// gives the same file when done twice.

#include "fuzz/fuzz_check.h"
#include "runtime/text.h"
#include "tasks/SouhrnMesicu/month_summary.h"
#include "tasks/kopirovat_data_na_server/copy_rules.h"

#include <QDate>

#include <cstdint>
#include <string>

using namespace tasks::SouhrnMesicu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const std::string shown = display_name(bytes);
  FUZZ_CHECK(runtime::is_valid_utf8(shown));
  for (const char c : shown) {
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  }
  FUZZ_CHECK(!runtime::starts_with(shown, "@@"));

  if (const auto date = parse_day_folder_name(bytes)) {
    FUZZ_CHECK(QDate::isValid(date->year, date->month, date->day));
    FUZZ_CHECK(bytes.find_first_not_of("0123456789.") == std::string::npos);
    // The copy task's writer gives a name that reads as the same date.
    const std::string again = tasks::kopirovat_data_na_server::day_folder_name(date->day, date->month, date->year);
    FUZZ_CHECK(parse_day_folder_name(again) == date);
  }

  const std::string block = count_file_block(2025, 3, static_cast<long long>(size % 7), 40, 12);
  const std::string once = updated_count_file(bytes, block);
  FUZZ_CHECK(once.find(block) != std::string::npos);
  FUZZ_CHECK(updated_count_file(once, block) == once);
  if (runtime::is_valid_utf8(bytes)) {
    // Lines that name no block of March 2025 all survive.
    const std::string text = runtime::replace_all(runtime::replace_all(bytes, "\r\n", "\n"), "\r", "\n");
    const bool march_inside = text.find("za 03.2025:") != std::string::npos;
    if (!march_inside) {
      FUZZ_CHECK(runtime::starts_with(once, text));
    }
  }
  return 0;
}

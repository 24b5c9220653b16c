#pragma once

// The rules of the copy task that need no disk: which days B1 selects, the
// names of the month and day folders, which client folders belong to a day,
// the order of a folder's files and the numbered names of their copies.

#include "runtime/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tasks::kopirovat_data_na_server {

struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

bool is_valid_date(const CivilDate& date);
CivilDate day_before(const CivilDate& date);

// The days whose client folders are copied, and the month they are filed in.
struct DaySelection {
  std::vector<int> days;  // B1's day (or today's) first, then the day before
  int month = 0;
  int year = 0;
};

// The first three digit runs of B1 are day, month and year. A valid date
// gives that day and the one before; otherwise today and yesterday, still
// filed under B1's month and year. Throws UserError with fewer than three
// digit runs or a month outside 1 to 12.
DaySelection select_days(std::string_view b1, const CivilDate& today);

// "2025-10 Říjen".
std::string month_folder_name(int year, int month);
// "9.10.2025".
std::string day_folder_name(int day, int month, int year);
// "09., 08."
std::string day_prefixes_label(const std::vector<int>& days);

// "9. Mirdo", "09.Mirdo" and "9.Mirdo" belong to day 9; "19. Mirdo" and
// "9 . Mirdo" do not.
bool folder_belongs_to_day(std::string_view folder_name, int day);

// The extension as the numbered name keeps it: from the last dot, unless the
// dot starts or ends the name ("archiv.tar.gz" gives ".gz", ".profile" and
// "konec." give nothing).
std::string name_extension(std::string_view file_name);

// 0 PDF, 1 P@W image or screenshot, 2 other images and screenshots, 3 the rest.
int file_category(std::string_view file_name);

// The time a file name carries, as yyyymmddHHMMSS: eight and six digits
// (IMG_20251009_143012_HDR.jpg), else a dashed or dotted date and time
// (2025-10-09 14.30.12.jpg). A form that is no valid date and time counts as
// none.
std::optional<std::int64_t> time_in_name(std::string_view file_name);

// Category, then time (names without one after those with one), then the
// lower-cased name.
void sort_job_files(std::vector<std::string>& file_names);

// "{folder} ({n}){extension}".
std::string numbered_name(std::string_view folder_name, long long n, std::string_view extension);

// n when the name without its last extension is exactly "{folder} ({n})".
std::optional<long long> number_in_name(std::string_view file_name, std::string_view folder_name);

}  // namespace tasks::kopirovat_data_na_server

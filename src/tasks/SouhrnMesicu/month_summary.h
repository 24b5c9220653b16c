#pragma once

// The rules of the monthly summary that need no disk: the two answers, the
// day folder names, the month report with its footer and compact day rows,
// and the count file, whose blocks keep one month's record each.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tasks::SouhrnMesicu {

struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;

  auto operator<=>(const CivilDate&) const = default;
};

// The answer to the month question: empty gives the current month. Anything
// but a whole number from 1 to 12 fails with a UserError, since a month
// outside them names no month folder and no month report.
int read_month_answer(std::string_view answer, int current_month);
// The answer to the year question: empty gives the current year; otherwise a
// whole number from 1 to 9999, else a UserError.
int read_year_answer(std::string_view answer, int current_year);

// "03" for March.
std::string two_digits(int value);
// "Březen" for 3.
const std::string& month_name(int month);
// "Po" for Monday … "Ne" for Sunday.
const std::string& day_abbreviation(const CivilDate& date);

// "1.3.2025" and "01.03.2025" name 1 March 2025; a name that is no valid date
// in that form gives nothing, and so does a year of four digits that begins
// with 0. Every date read is written back by the copy task's day folder name
// to a name that reads as the same date.
std::optional<CivilDate> parse_day_folder_name(std::string_view name);

// A folder name as a line of output may carry it: control characters (a line
// end among them) become "?", and a name that begins like a control line of
// the child output protocol gets a blank in front, so that a folder on the
// share can neither split a line nor speak to the launcher.
std::string display_name(std::string_view name);

// One day folder of the month and the clients counted in it.
struct DayCount {
  CivilDate date;
  long long clients = 0;
};

struct MonthFooter {
  long long total_clients = 0;
  int worked_days = 0;    // distinct dates, days without a counted client too
  int possible_days = 0;  // Monday to Friday of the month, plus worked weekend dates
  double average = 0.0;   // total / worked, 0 without worked days
};

MonthFooter month_footer(int year, int month, const std::vector<DayCount>& days);

// Two decimals with a dot: "3.50".
std::string format_average(double value);

// The rows after the report's separator, over days in date order: a
// separator before every row that does not follow the previous one by exactly
// one day, then "{Po} {1}. - {clients}".
std::vector<std::string> compact_day_rows(const std::vector<DayCount>& days);

// The report's lines joined by "\n", none after the last.
std::string month_report_text(int year, int month, const std::vector<DayCount>& days);

// "{YYYY}-{MM} {month name}.txt".
std::string month_report_file_name(int year, int month);

inline constexpr std::string_view SEPARATOR = "---------------";

// The five lines of a month's block, the last one empty. Without a minimum
// (no client folder was counted) the minimum line holds "-", which the
// recorded minimum passes over, so an empty month never lowers it.
std::string count_file_block(int year, int month, std::optional<long long> minimum, long long maximum,
                             long long clients);

// The smallest whole number that follows "Minimum:" at the start of a line;
// nothing when no such line has one.
std::optional<long long> recorded_minimum(std::string_view count_file_text);

// The count file with the block in place: every stretch from the block's
// first line to the next empty line is replaced by the block, unless another
// block starts inside it; without such a stretch the block is appended, on a
// line of its own. A missing file (nothing given) becomes the block alone.
// Line ends are LF (CR LF and a lone CR read as one).
std::string updated_count_file(const std::optional<std::string>& existing, std::string_view block);

}  // namespace tasks::SouhrnMesicu

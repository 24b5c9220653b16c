/*
 * Holds the naming and ordering rules of the copy task, working on texts and numbers without
 * touching the disk. select_days turns the date cell B1 into the days, month and year to work
 * with, and the folder name functions write and recognise names built from such values.
 * sort_job_files orders a job's files by file_category and time_in_name. numbered_name and
 * number_in_name are a pair: the second reads back the number that the first writes.
 */
#include "tasks/kopirovat_data_na_server/copy_rules.h"

#include "runtime/errors.h"
#include "runtime/qt_text.h"
#include "tasks/posilani_sms/sms_text.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>
#include <tuple>

namespace tasks::kopirovat_data_na_server {

namespace {

constexpr std::array<const char*, 12> MONTH_NAMES = {"Leden",    "Únor",  "Březen", "Duben", "Květen",   "Červen",
                                                     "Červenec", "Srpen", "Září",   "Říjen", "Listopad", "Prosinec"};

constexpr std::array<std::string_view, 7> IMAGE_EXTENSIONS = {".bmp", ".tif", ".tiff", ".webp",
                                                              ".jpg", ".png", ".jpeg"};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Digit runs as numbers; a run too long for any date saturates, so it makes
// no valid date and no valid month.
std::vector<long long> digit_runs(std::string_view text) {
  std::vector<long long> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    long long value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // The limit applies at every digit, so the multiplication cannot overflow however long the
      // run is, and the result still fits the int that select_days converts it to.
      value = std::min(value * 10 + (text[i] - '0'), 1'000'000'000LL);
    }
    runs.push_back(value);
  }
  return runs;
}

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is used as an index without a check, so callers must pass 1 to 12.
  return month == 2 && leap ? 29 : DAYS[static_cast<std::size_t>(month - 1)];
}

bool valid_time(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

std::optional<std::int64_t> time_from(const QRegularExpressionMatch& m, bool with_seconds) {
  const int year = m.captured(1).toInt();
  const int month = m.captured(2).toInt();
  const int day = m.captured(3).toInt();
  const int hour = m.captured(4).toInt();
  const int minute = m.captured(5).toInt();
  // The seconds group may be missing from a match, and then counts as 0.
  const int second = with_seconds && m.hasCaptured(6) ? m.captured(6).toInt() : 0;
  if (!is_valid_date({year, month, day}) || !valid_time(hour, minute, second)) {
    return std::nullopt;
  }
  // Packs the parts as decimal digits, so that comparing numbers compares times: 5 March 2024,
  // 14:07:09 becomes 20240305140709. Fourteen digits need the 64-bit type.
  return ((((std::int64_t{year} * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
}

}  // namespace

bool is_valid_date(const CivilDate& date) {
  // The month is tested before days_in_month uses it as an index; the && chain stops at the first
  // failure.
  return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= days_in_month(date.year, date.month);
}

CivilDate day_before(const CivilDate& date) {
  if (date.day > 1) {
    return {date.year, date.month, date.day - 1};
  }
  if (date.month > 1) {
    // The last day of the month before, leap years included: 1 March 2024 gives 29 February 2024.
    return {date.year, date.month - 1, days_in_month(date.year, date.month - 1)};
  }
  return {date.year - 1, 12, 31};
}

DaySelection select_days(std::string_view b1, const CivilDate& today) {
  const std::vector<long long> runs = digit_runs(b1);
  if (runs.size() < 3) {
    throw runtime::UserError("Nejde přečíst datum z B1: " + posilani_sms::quote_log_text(b1));
  }
  // The cell is read as day, month, year, whatever stands between the numbers: "5.3.2024" gives
  // the runs 5, 3 and 2024. Further runs are ignored.
  const CivilDate given{static_cast<int>(runs[2]), static_cast<int>(runs[1]), static_cast<int>(runs[0])};
  // A date that does not exist, such as 31.2.2025, takes its days from today, while month and year
  // still come from the cell. If today is the 10th, the days are 10 and 9, with month 2 and year
  // 2025.
  const CivilDate first = is_valid_date(given) ? given : today;
  DaySelection selection;
  selection.days.push_back(first.day);
  const int previous = day_before(first).day;
  if (previous != first.day) {
    selection.days.push_back(previous);
  }
  // An invalid date alone is tolerated above, but a month outside 1 to 12 has no folder name, so
  // it ends the selection.
  if (runs[1] < 1 || runs[1] > 12) {
    throw runtime::UserError("Neplatný měsíc v B1: " + posilani_sms::quote_log_text(b1) + " (měsíc " +
                             std::to_string(runs[1]) + " není 1 až 12)");
  }
  // A year of other than four digits would name a month folder ("25-10
  // Říjen") that nothing reads back, the monthly summary included.
  if (runs[2] < 1000 || runs[2] > 9999) {
    throw runtime::UserError("Neplatný rok v B1: " + posilani_sms::quote_log_text(b1) + " (rok " +
                             std::to_string(runs[2]) + " není čtyřmístný)");
  }
  selection.month = static_cast<int>(runs[1]);
  selection.year = static_cast<int>(runs[2]);
  return selection;
}

std::string month_folder_name(int year, int month) {
  if (month < 1 || month > 12) {
    throw runtime::UserError("Neplatný měsíc: " + std::to_string(month));
  }
  char number[16];
  std::snprintf(number, sizeof number, "%02d", month);
  // Year 2025 and month 3 give "2025-03 Březen"; the padded number keeps the folders of a year in
  // calendar order when sorted by name.
  return std::to_string(year) + "-" + number + " " + MONTH_NAMES[static_cast<std::size_t>(month - 1)];
}

std::string day_folder_name(int day, int month, int year) {
  return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year);
}

std::string day_prefixes_label(const std::vector<int>& days) {
  std::string label;
  for (const int day : days) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d.", day);
    label += (label.empty() ? "" : ", ") + std::string(text);
  }
  return label;
}

bool folder_belongs_to_day(std::string_view folder_name, int day) {
  const std::string number = std::to_string(day);
  std::string_view rest = folder_name;
  // Days have no leading zero of their own, so one "0" in front is the padding.
  if (!rest.empty() && rest.front() == '0') {
    // Only one zero is removed, so "05.3.2024" and "5.3.2024" both belong to day 5. The dot in the
    // comparison keeps day 1 from matching "12.3.2024".
    rest.remove_prefix(1);
  }
  return runtime::starts_with(rest, number + ".");
}

std::string name_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A dot at the very start or end makes no extension: ".pdf" and "scan." give an empty text,
  // "a.tar.gz" gives ".gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == file_name.size()) {
    return {};
  }
  return std::string(file_name.substr(dot));
}

int file_category(std::string_view file_name) {
  const std::string lower = runtime::to_lower(file_name);
  const std::string extension = name_extension(lower);
  // Decided before the search for "screenshot", so "screenshot.pdf" is still 0. The numbers are
  // sort ranks: PDF files first, then images or screenshots with "p@w" in the name, then the other
  // images and screenshots, and last everything else.
  if (extension == ".pdf") {
    return 0;
  }
  const bool image = std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), extension) != IMAGE_EXTENSIONS.end();
  const bool screenshot = lower.find("screenshot") != std::string::npos;
  if (!image && !screenshot) {
    return 3;
  }
  return lower.find("p@w") != std::string::npos ? 1 : 2;
}

std::optional<std::int64_t> time_in_name(std::string_view file_name) {
  // The date must follow a separator or the start of the name, and the time must be followed by a
  // separator or the end, so part of a longer number is not taken for a time.
  // "IMG_20240305_140709_1.jpg" gives 20240305140709.
  static const QRegularExpression compact(
      QStringLiteral(R"((?:^|[_\-\s])(\d{4})(\d{2})(\d{2})[_\-\s]?(\d{2})(\d{2})(\d{2})(?=[_\-\s]|$))"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression separated(
      QStringLiteral(R"((\d{4})[._-](\d{2})[._-](\d{2})[ T_](\d{2})[._-](\d{2})(?:[._-](\d{2}))?)"),
      QRegularExpression::CaseInsensitiveOption);
  const QString name = runtime::qtext(file_name);
  if (const auto m = compact.match(name); m.hasMatch()) {
    // Digits of the right shape may still be no real time, such as month 13; then the separated
    // form gets its chance.
    if (auto time = time_from(m, true)) {
      return time;
    }
  }
  if (const auto m = separated.match(name); m.hasMatch()) {
    return time_from(m, true);
  }
  return std::nullopt;
}

void sort_job_files(std::vector<std::string>& file_names) {
  struct Keyed {
    int category;
    bool no_time;
    std::int64_t time;
    std::string lower;
    std::string name;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(file_names.size());
  for (auto& name : file_names) {
    const auto time = time_in_name(name);
    // Braced initialisers are evaluated from left to right, so the name is moved away only after
    // the other fields have read it. Putting the move earlier would make them work on an emptied
    // string.
    keyed.push_back({file_category(name), !time, time.value_or(0), runtime::to_lower(name), std::move(name)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    // false sorts before true, so within a category the files with a time come first, oldest
    // first. Those without one all carry 0 and are ordered by their lower-case name; full ties
    // keep the order they came in.
    return std::tie(a.category, a.no_time, a.time, a.lower) < std::tie(b.category, b.no_time, b.time, b.lower);
  });
  file_names.clear();
  for (auto& k : keyed) {
    file_names.push_back(std::move(k.name));
  }
}

std::string numbered_name(std::string_view folder_name, long long n, std::string_view extension) {
  return std::string(folder_name) + " (" + std::to_string(n) + ")" + std::string(extension);
}

std::optional<long long> number_in_name(std::string_view file_name, std::string_view folder_name) {
  const std::string prefix = std::string(folder_name) + " (";
  if (!runtime::starts_with(file_name, prefix)) {
    return std::nullopt;
  }
  std::string_view rest = file_name.substr(prefix.size());
  std::size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[digits])) {
    ++digits;
  }
  // More digits than any folder will ever need are no number of ours.
  if (digits == 0 || digits > 12 || digits >= rest.size() || rest[digits] != ')') {
    return std::nullopt;
  }
  const long long n = std::stoll(std::string(rest.substr(0, digits)));
  rest.remove_prefix(digits + 1);
  // Nothing or one extension may follow. A name without an extension counts
  // too, although a folder name with a dot makes it look like one.
  if (!rest.empty() && (rest.front() != '.' || rest.find('.', 1) != std::string_view::npos)) {
    return std::nullopt;
  }
  return n;
}

}  // namespace tasks::kopirovat_data_na_server

/*
 * Turns typed answers, day folder names and client counts into checked values and finished texts,
 * leaving the reading and writing of files to the caller. Day counts pass through month_footer for
 * the totals and compact_day_rows for the rows, and month_report_text joins both into the report.
 * The count file makes a round trip: count_file_block writes a month's record, updated_count_file
 * puts it into the existing text, and recorded_minimum reads the minimums back on a later run. The
 * wording of the block and the code that searches for it must therefore change together.
 */
#include "tasks/SouhrnMesicu/month_summary.h"

#include "runtime/errors.h"
#include "runtime/text.h"

#include <QDate>
#include <QString>

#include <array>
#include <set>

namespace tasks::SouhrnMesicu {

namespace {

const std::array<std::string, 12> MONTH_NAMES = {"Leden",    "Únor",  "Březen", "Duben", "Květen",   "Červen",
                                                 "Červenec", "Srpen", "Září",   "Říjen", "Listopad", "Prosinec"};
// Monday comes first because QDate::dayOfWeek() runs from 1 for Monday to 7 for Sunday.
const std::array<std::string, 7> DAY_ABBREVIATIONS = {"Po", "Út", "St", "Čt", "Pá", "So", "Ne"};

QDate to_qdate(const CivilDate& date) {
  return QDate(date.year, date.month, date.day);
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// An optional sign and decimal digits, as a person types a whole number; more
// than 18 digits cannot be a month, a year or a file count.
std::optional<long long> parse_whole_number(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // An empty text or a lone sign is no number. Eighteen digits stay below 10^18, which fits long
  // long, so the sum below cannot overflow.
  if (i == text.size() || text.size() - i > 18) {
    return std::nullopt;
  }
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (!is_ascii_digit(text[i])) {
      return std::nullopt;
    }
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

int read_answer(std::string_view answer, int current, int lowest, int highest, const std::string& what) {
  const std::string text = runtime::trim(answer);
  // An empty answer takes the current value without a range check.
  if (text.empty()) {
    return current;
  }
  const std::optional<long long> value = parse_whole_number(text);
  if (!value) {
    throw runtime::UserError("Neplatné číslo " + what + ": '" + text + "' (čekám celé číslo).");
  }
  // The range is checked on the long long, before the cast to int could cut off a large value.
  // "03" and "+3" both pass as 3.
  if (*value < lowest || *value > highest) {
    throw runtime::UserError("Neplatné číslo " + what + ": " + text + " (čekám " + std::to_string(lowest) + " až " +
                             std::to_string(highest) + ").");
  }
  return static_cast<int>(*value);
}

// Both the search for a month's own block and the check for a following block rely on this text.
// With another wording, blocks already in a count file would no longer be recognised.
constexpr std::string_view BLOCK_HEADER_START = "Počet souborů ve složkách klientů za ";

std::string block_header(int year, int month) {
  return std::string(BLOCK_HEADER_START) + two_digits(month) + "." + std::to_string(year) + ":";
}

// Whether a line in text[from, to) starts another block.
bool holds_block_header(const std::string& text, std::size_t from, std::size_t to) {
  // Only text after a line break is compared, so a header counts just at the start of a line, and
  // that start must lie before "to".
  for (std::size_t at = text.find('\n', from); at != std::string::npos && at + 1 < to; at = text.find('\n', at + 1)) {
    if (text.compare(at + 1, BLOCK_HEADER_START.size(), BLOCK_HEADER_START) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int read_month_answer(std::string_view answer, int current_month) {
  return read_answer(answer, current_month, 1, 12, "měsíce");
}

int read_year_answer(std::string_view answer, int current_year) {
  // Short years are not completed: "25" means the year 25.
  return read_answer(answer, current_year, 1, 9999, "roku");
}

std::string two_digits(int value) {
  return (value >= 0 && value < 10 ? "0" : "") + std::to_string(value);
}

const std::string& month_name(int month) {
  // A month outside 1 to 12 makes at() throw std::out_of_range; month 0 wraps to a huge index and
  // is caught the same way.
  return MONTH_NAMES.at(static_cast<std::size_t>(month - 1));
}

const std::string& day_abbreviation(const CivilDate& date) {
  return DAY_ABBREVIATIONS.at(static_cast<std::size_t>(to_qdate(date).dayOfWeek() - 1));
}

std::optional<CivilDate> parse_day_folder_name(std::string_view name) {
  const std::vector<std::string> parts = runtime::split(name, '.');
  if (parts.size() != 3) {
    return std::nullopt;
  }
  // Day, month and year in the order of the name: "1.3.2025" and "01.03.2025" give the same date,
  // while "1.3.25" is refused for its short year.
  const std::array<std::size_t, 3> max_digits = {2, 2, 4};
  const std::array<std::size_t, 3> min_digits = {1, 1, 4};
  std::array<int, 3> values{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& part = parts[i];
    if (part.size() < min_digits[i] || part.size() > max_digits[i]) {
      return std::nullopt;
    }
    for (const char c : part) {
      if (!is_ascii_digit(c)) {
        return std::nullopt;
      }
    }
    // At most four characters, all digits, are left here, so stoi can neither throw nor overflow.
    values[i] = std::stoi(part);
  }
  // The copy task writes the year as it is, without leading zeros, so four
  // digits starting with 0 ("1.3.0225") name no folder it made; read as the
  // year 225 they would not even read back the way they are written.
  if (parts[2].front() == '0') {
    return std::nullopt;
  }
  const CivilDate date{values[2], values[1], values[0]};
  // Refuses dates that the calendar does not have, such as 31.2.2025.
  if (!QDate::isValid(date.year, date.month, date.day)) {
    return std::nullopt;
  }
  return date;
}

// Makes a folder name fit for one line of output. Each control character becomes "?", so an escape
// sequence in a name cannot recolour the terminal, and a leading space keeps the result from
// starting with "@@".
std::string display_name(std::string_view name) {
  const std::string text = runtime::utf8_with_replacement(name);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) {
      out.push_back('?');
      // A C1 character takes two bytes; skipping the second gives one "?" for one character.
      i += c1 ? 1 : 0;
    } else {
      out.push_back(text[i]);
    }
  }
  return runtime::starts_with(out, "@@") ? " " + out : out;
}

MonthFooter month_footer(int year, int month, const std::vector<DayCount>& days) {
  MonthFooter footer;
  std::set<CivilDate> worked;
  for (const DayCount& day : days) {
    footer.total_clients += day.clients;
    // The set counts a date once even if it is listed twice, while the clients of both entries go
    // into the total.
    worked.insert(day.date);
  }
  footer.worked_days = static_cast<int>(worked.size());
  const QDate first(year, month, 1);
  for (int d = 1; d <= first.daysInMonth(); ++d) {
    // Monday to Friday count as possible days, with no regard to public holidays. March 2025 has
    // 21 of them; one worked Saturday raises that to 22 in the loop below, so worked days cannot
    // exceed possible days.
    if (QDate(year, month, d).dayOfWeek() <= 5) {
      ++footer.possible_days;
    }
  }
  for (const CivilDate& date : worked) {
    if (to_qdate(date).dayOfWeek() >= 6) {
      ++footer.possible_days;
    }
  }
  // A month without worked days gets the average 0.0 instead of a division by zero.
  footer.average = footer.worked_days == 0 ? 0.0 : static_cast<double>(footer.total_clients) / footer.worked_days;
  return footer;
}

std::string format_average(double value) {
  // QString::number ignores the locale, so the decimal sign is a dot: 7 clients in 3 days give
  // "2.33".
  return QString::number(value, 'f', 2).toStdString();
}

std::vector<std::string> compact_day_rows(const std::vector<DayCount>& days) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < days.size(); ++i) {
    const CivilDate& date = days[i].date;
    // The days are expected in date order. A separator goes wherever an entry is not the day right
    // after the one before: Friday 7 March 2025 followed by Monday 10 March gives "Pá 7. - …", the
    // separator, "Po 10. - …".
    if (i > 0 && to_qdate(days[i - 1].date).addDays(1) != to_qdate(date)) {
      rows.emplace_back(SEPARATOR);
    }
    rows.push_back(day_abbreviation(date) + " " + std::to_string(date.day) + ". - " + std::to_string(days[i].clients));
  }
  return rows;
}

std::string month_report_text(int year, int month, const std::vector<DayCount>& days) {
  const MonthFooter footer = month_footer(year, month, days);
  std::vector<std::string> lines = {
      "-- " + month_name(month) + " " + std::to_string(year) + " --",
      "Celkem klientů: " + std::to_string(footer.total_clients),
      "Počet pracovních dnů: " + std::to_string(footer.worked_days) + "/" + std::to_string(footer.possible_days),
      "Průměr klientů na pracovní den: " + format_average(footer.average),
      std::string(SEPARATOR),
  };
  for (std::string& row : compact_day_rows(days)) {
    lines.push_back(std::move(row));
  }
  return runtime::join(lines, "\n");
}

std::string month_report_file_name(int year, int month) {
  // The year and the padded month come first, so the files sort by time: "2025-03 Březen.txt".
  return std::to_string(year) + "-" + two_digits(month) + " " + month_name(month) + ".txt";
}

std::string count_file_block(int year, int month, std::optional<long long> minimum, long long maximum,
                             long long clients) {
  // The empty line at the end marks where the block stops, and updated_count_file depends on it. A
  // month without client folders gets "-" as its minimum, which recorded_minimum passes over.
  return block_header(year, month) + "\n" + "Minimum: " + (minimum ? std::to_string(*minimum) : "-") + " souborů\n" +
         "Maximum: " + std::to_string(maximum) + " souborů\n" + "Celkem klientů: " + std::to_string(clients) + "\n\n";
}

std::optional<long long> recorded_minimum(std::string_view count_file_text) {
  std::optional<long long> smallest;
  for (std::string line : runtime::split(count_file_text, '\n')) {
    // Without this, a CR right behind the number would make it unreadable in a file with CR LF
    // line ends.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!runtime::starts_with(line, "Minimum:")) {
      continue;
    }
    const std::string rest = line.substr(line.find(':') + 1);
    const std::size_t begin = rest.find_first_not_of(" \t");
    if (begin == std::string::npos) {
      continue;
    }
    const std::size_t end = rest.find_first_of(" \t", begin);
    // Only the first word after the colon is read: "Minimum: 12 souborů" gives 12. The lone "-"
    // yields no value and so cannot lower the result.
    const auto value = parse_whole_number(rest.substr(begin, end == std::string::npos ? end : end - begin));
    if (value && (!smallest || *value < *smallest)) {
      smallest = value;
    }
  }
  return smallest;
}

std::string updated_count_file(const std::optional<std::string>& existing, std::string_view block) {
  if (!existing) {
    return std::string(block);
  }
  // Any line end a text editor may have left (CR LF, a lone CR) reads as one.
  const std::string text = runtime::replace_all(runtime::replace_all(*existing, "\r\n", "\n"), "\r", "\n");
  // The block's own first line says which month to look for.
  const std::string header(block.substr(0, block.find('\n')));
  std::string out;
  bool replaced = false;
  std::size_t done = 0;  // text before this offset is already in out
  std::size_t search = 0;
  while ((search = text.find(header, search)) != std::string::npos) {
    const std::size_t header_end = search + header.size();
    // The header must fill its line, so the same words inside a longer line are left alone.
    const bool whole_line =
        (search == 0 || text[search - 1] == '\n') && (header_end == text.size() || text[header_end] == '\n');
    const std::size_t empty_line = whole_line ? text.find("\n\n", header_end) : std::string::npos;
    // A block that lost its empty line would otherwise run on into the next
    // block and take that month's record with it.
    if (empty_line == std::string::npos || holds_block_header(text, header_end, empty_line + 1)) {
      // The damaged block stays as it is; if no other block is replaced, the new one goes to the
      // end of the file.
      search = header_end;
      continue;
    }
    out.append(text, done, search - done);
    out.append(block);
    // The two line breaks of the old block are skipped because the new block brings its own. The
    // search goes on from here, so a month recorded twice gets the new block in both places.
    done = empty_line + 2;
    search = done;
    replaced = true;
  }
  out.append(text, done, std::string::npos);
  if (replaced) {
    return out;
  }
  // The header has to start a line of its own, or the next run would not find it.
  if (!out.empty() && out.back() != '\n') {
    out.push_back('\n');
  }
  out.append(block);
  return out;
}

}  // namespace tasks::SouhrnMesicu

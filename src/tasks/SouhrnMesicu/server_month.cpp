/*
 * Walks a month of the share from the top down: the month folder is found by its name prefix, its
 * sub-folders are read as dates, and each day's client folders are filtered by the ignore words
 * before their files are counted. The month, day and client levels are all listed through
 * sub_folders, so they come in name order and without plain files. The words given to
 * count_clients must already be upper-cased, as ignore_words returns them, because only the folder
 * names are converted there. A listing failure becomes a UserError naming the folder, except in
 * find_month_folder, which lets the filesystem error through.
 */
#include "tasks/SouhrnMesicu/server_month.h"

#include "runtime/errors.h"
#include "runtime/qt_text.h"

#include <QString>

#include <algorithm>

namespace tasks::SouhrnMesicu {

namespace {

struct Entry {
  fs::path path;
  std::string name;
};

// For a filesystem_error only the message of its code is shown, since its what() usually repeats
// the path that already stands in front.
[[noreturn]] void unreadable(const fs::path& folder, const std::exception& error) {
  const auto* fs_error = dynamic_cast<const fs::filesystem_error*>(&error);
  throw runtime::UserError("Nelze přečíst složku " + runtime::path_to_utf8(folder) + ": " +
                           (fs_error != nullptr ? fs_error->code().message() : std::string(error.what())));
}

// The sub-folders, in name order. Listing errors are filesystem_errors.
std::vector<Entry> sub_folders(const fs::path& folder) {
  std::vector<Entry> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) {
      found.push_back({entry.path(), runtime::path_to_utf8(entry.path().filename())});
    }
  }
  // Directory iteration has no defined order. Names compare byte by byte, so "10.3.2025" comes
  // before "2.3.2025", which is why list_day_folders sorts again by date.
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return found;
}

}  // namespace

std::optional<fs::path> find_month_folder(const fs::path& server, int year, int month) {
  const std::string prefix = std::to_string(year) + "-" + two_digits(month);
  for (const Entry& entry : sub_folders(server)) {
    if (runtime::starts_with(entry.name, prefix)) {
      return entry.path;
    }
  }
  return std::nullopt;
}

DayFolders list_day_folders(const fs::path& month_folder, int year, int month) {
  DayFolders result;
  std::vector<Entry> entries;
  try {
    entries = sub_folders(month_folder);
  } catch (const std::exception& e) {
    unreadable(month_folder, e);
  }
  for (Entry& entry : entries) {
    const std::optional<CivilDate> date = parse_day_folder_name(entry.name);
    // A valid date of another month, such as "1.4.2025" inside March, is passed over just like a
    // name that is no date.
    if (date && date->year == year && date->month == month) {
      result.days.push_back({std::move(entry.path), entry.name, *date});
    } else {
      result.passed_over.push_back(entry.name);
    }
  }
  // Two folders may name the same date; the stable sort keeps them in name order, "01.03.2025"
  // before "1.3.2025".
  std::stable_sort(result.days.begin(), result.days.end(),
                   [](const DayFolder& a, const DayFolder& b) { return a.date < b.date; });
  return result;
}

std::vector<std::string> ignore_words(const runtime::Json& config) {
  const auto found = config.find("ignore_folders_contains");
  if (found == config.end() || found->is_null()) {
    return {};
  }
  const runtime::Json list = found->is_array() ? *found : runtime::Json::array({*found});
  std::vector<std::string> words;
  for (const runtime::Json& item : list) {
    if (item.is_null()) {
      continue;
    }
    const std::string word = upper_case(runtime::json_text_form(item));
    if (!runtime::is_blank(word)) {
      words.push_back(word);
    }
  }
  return words;
}

std::string upper_case(std::string_view text) {
  return runtime::qtext(text).toUpper().toStdString();
}

std::vector<ClientFolder> count_clients(const fs::path& day_folder, const std::vector<std::string>& upper_words) {
  std::vector<Entry> entries;
  try {
    entries = sub_folders(day_folder);
  } catch (const std::exception& e) {
    unreadable(day_folder, e);
  }
  std::vector<ClientFolder> clients;
  for (const Entry& entry : entries) {
    const std::string upper = upper_case(entry.name);
    const bool ignored = std::any_of(upper_words.begin(), upper_words.end(),
                                     [&](const std::string& word) { return upper.find(word) != std::string::npos; });
    if (!ignored) {
      // An ignored folder is never walked, so unreadable content in it cannot fail the day.
      clients.push_back({entry.name, count_files(entry.path)});
    }
  }
  return clients;
}

long long count_files(const fs::path& folder) {
  long long files = 0;
  try {
    // A link to a folder is neither walked nor counted, so that a link back
    // up the tree cannot make the walk endless.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_directory()) {
        ++files;
      }
    }
  } catch (const std::exception& e) {
    // An error halfway through the walk discards the partial number, so no count that is too low
    // gets returned.
    unreadable(folder, e);
  }
  return files;
}

}  // namespace tasks::SouhrnMesicu

#pragma once

// Reading a month of the server share as the copy task built it: the month
// folder, its day folders, the client folders of a day and the files in each.
// Nothing here writes; folder names come from the share and are only ever
// joined to the folder they were listed in.

#include "runtime/json_file.h"
#include "tasks/SouhrnMesicu/month_summary.h"

#include <optional>
#include <string>
#include <vector>

namespace tasks::SouhrnMesicu {

namespace fs = runtime::fs;

// The first folder, in name order, whose name starts with "{year}-{MM}".
// Listing errors reach the caller as std::filesystem::filesystem_error.
std::optional<fs::path> find_month_folder(const fs::path& server, int year, int month);

struct DayFolder {
  fs::path path;
  std::string name;
  CivilDate date;
};

struct DayFolders {
  std::vector<DayFolder> days;           // in date order, then by name
  std::vector<std::string> passed_over;  // sub-folders that are no day of the month
};

// The sub-folders of the month folder named as dates of that month.
// Throws UserError when the folder cannot be read.
DayFolders list_day_folders(const fs::path& month_folder, int year, int month);

// ignore_folders_contains of the configuration, upper-cased: absent means no
// words, a single text is one word. Blank words are left out, since an empty
// word is part of every name and would leave no client to count.
std::vector<std::string> ignore_words(const runtime::Json& config);

struct ClientFolder {
  std::string name;
  long long files = 0;
};

// Upper case as the ignore words are compared.
std::string upper_case(std::string_view text);

// The sub-folders of the day folder whose upper-cased name holds none of the
// (upper-cased) words, in name order, each with the number of files in it and
// in all its sub-folders. Throws UserError when a folder cannot be read.
std::vector<ClientFolder> count_clients(const fs::path& day_folder, const std::vector<std::string>& upper_words);

// Every entry below the folder, at any depth, that is not a folder (links
// to folders are neither walked nor counted).
long long count_files(const fs::path& folder);

}  // namespace tasks::SouhrnMesicu

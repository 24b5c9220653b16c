#include "tasks/kopirovat_data_na_server/job_files.h"

#include "platform/file_durability.h"
#include "runtime/errors.h"
#include "runtime/file_errors.h"
#include "runtime/log_utils.h"
#include "runtime/safe_write.h"
#include "tasks/kopirovat_data_na_server/copy_rules.h"
#include "tasks/kopirovat_data_na_server/copy_state.h"

#include <algorithm>
#include <chrono>

namespace tasks::kopirovat_data_na_server {

namespace fs = runtime::fs;

namespace {

constexpr std::string_view SIDE_SUFFIX = ".tarvo-part";

void remove_quietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

fs::path side_file_for(const fs::path& file) {
  // Made from the path's text: a path of many parts taken apart and put
  // together again costs more than the copy of a small file's name.
  const fs::path::string_type& text = file.native();
  const std::size_t name_at = text.size() - file.filename().native().size();
  fs::path::string_type side = text.substr(0, name_at);
  side += fs::path::value_type('.');
  side.append(text, name_at);
  for (const char c : SIDE_SUFFIX) {
    side += static_cast<fs::path::value_type>(c);
  }
  return fs::path(std::move(side));
}

// The suffix has 11 characters, so a match needs at least 13: the dot, one character of a name and
// the suffix. The length test comes first, since the subtraction below would wrap around on a
// shorter name.
bool is_side_file_name(std::string_view name) {
  return name.size() > SIDE_SUFFIX.size() + 1 && name.front() == '.' &&
         name.substr(name.size() - SIDE_SUFFIX.size()) == SIDE_SUFFIX;
}

std::vector<std::string> list_job_files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::error_code ec;
    if (!entry.is_regular_file(ec)) {
      continue;
    }
    std::string name = runtime::path_to_utf8(entry.path().filename());
    // Side files of a photo cleanup that a kill interrupted are no job files.
    if (name == STATE_FILE_NAME || name == STATE_SIDE_FILE_NAME || is_side_file_name(name) ||
        runtime::is_safe_write_side_file(entry.path().filename())) {
      continue;
    }
    names.push_back(std::move(name));
  }
  // Listing order differs between systems; ties of the copy order must not.
  std::sort(names.begin(), names.end());
  sort_job_files(names);
  return names;
}

// Goes by the name alone, so it must not run while a copy into this folder is under way. An error
// of the listing, a missing folder included, ends the loop silently, while type_ec keeps one
// unreadable entry from ending it.
void remove_leftover_side_files(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && is_side_file_name(runtime::path_to_utf8(it->path().filename()))) {
      remove_quietly(it->path());
    }
  }
}

std::uint64_t size_or_zero(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

long long modification_time_ns(const fs::path& file) {
  const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(file));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
}

// Compares the size only, not the content.
bool copy_passes_verification(const fs::path& destination, std::uint64_t expected_size) {
  const auto facts = platform::regular_file_facts(destination);
  return facts && facts->size == expected_size;
}

std::unique_ptr<platform::PendingCopy> start_copy_into(const fs::path& source, const fs::path& destination_folder,
                                                       const fs::path& planned_destination) {
  const fs::path side = side_file_for(planned_destination);
  try {
    return platform::start_copy(source, destination_folder, side);
  } catch (const fs::filesystem_error& error) {
    // The side file's name means nothing to the technician.
    if (error.path1() == side) {
      // The error code is kept because error_text chooses the Czech cause from it; an error about
      // another path, such as the source, goes on unchanged.
      throw fs::filesystem_error(error.what(), planned_destination, error.code());
    }
    throw;
  }
}

void move_into_folder(const fs::path& file, const fs::path& folder) {
  // Through the platform layer: the Windows build of the C++ library reports
  // every failed move but a refused right as an input/output error, which
  // hid a missing month folder and hides a file that a viewer holds open.
  const fs::path target = folder / file.filename();
  const auto move = [&] { return platform::replace_file(runtime::path_to_utf8(file), runtime::path_to_utf8(target)); };
  // The folder exists for every file but the first: no look before the move.
  std::error_code ec = move();
  if (ec && !fs::is_directory(folder)) {
    fs::create_directories(folder);
    ec = move();
  }
  if (ec) {
    throw fs::filesystem_error("přesun do archivu", file, target, ec);
  }
}

DestinationNames list_destination(const fs::path& destination, std::string_view folder_name) {
  DestinationNames names;
  std::error_code ec;
  for (fs::directory_iterator it(destination, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = runtime::path_to_utf8(it->path().filename());
    std::error_code type_ec;
    // Only regular files can raise the highest number, but folders take their names too: a folder
    // "X (9)" leaves highest alone and still blocks that name.
    if (it->is_regular_file(type_ec)) {
      if (const auto n = number_in_name(name, folder_name)) {
        names.highest = std::max(names.highest, *n);
      }
    }
    names.taken.insert(std::move(name));
  }
  return names;
}

long long DestinationNames::first_free(std::string_view folder_name, long long n, std::string_view extension,
                                       const std::unordered_multiset<std::string>& reserved) const {
  // Ends because both sets are finite. With n = 3, number 3 taken and 4 reserved, it returns 5.
  // The result is not entered in taken, so the same call gives the same number until the caller
  // adds the name.
  for (;; ++n) {
    const std::string name = numbered_name(folder_name, n, extension);
    if (taken.count(name) == 0 && reserved.count(name) == 0) {
      return n;
    }
  }
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos) {
    return false;
  }
  // A drive ("C:x") on Windows.
  const fs::path path = runtime::path_from_utf8(name);
  return !path.has_root_name() && !path.has_root_directory() && path.filename() == path;
}

namespace {

bool is_below(const fs::path& path, const fs::path& folder) {
  // An empty folder would otherwise count as a parent of every path; it is also what error_text
  // passes when no share is given.
  if (folder.empty()) {
    return false;
  }
  auto inner = path.begin();
  for (auto part = folder.begin(); part != folder.end(); ++part, ++inner) {
    if (part->empty()) {
      continue;  // a trailing separator
    }
    // Whole path parts are compared, so "/srv/foto2/a" is not below "/srv/foto". Nothing is looked
    // up on disk.
    if (inner == path.end() || *inner != *part) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string error_text(const std::exception& error, const fs::path& share) {
  if (const auto* fs_error = dynamic_cast<const fs::filesystem_error*>(&error)) {
    const fs::path& path = fs_error->path1();
    return runtime::file_error_text(fs_error->code(), path, is_below(path, share));
  }
  if (const auto* write_error = dynamic_cast<const runtime::SafeWriteError*>(&error)) {
    return runtime::file_error_text(write_error->code(), write_error->path(), is_below(write_error->path(), share));
  }
  return error.what();
}

void remove_folder_if_empty(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || !fs::is_empty(folder, ec) || ec) {
    return;
  }
  // fs::remove refuses a folder that has contents, so a file that arrives after the check is not
  // lost.
  if (fs::remove(folder, ec) && !ec) {
    runtime::log_step("🧹 Smazána prázdná složka: " + runtime::path_to_utf8(folder));
  } else {
    runtime::log_warn("⚠️ Nelze odstranit složku " + runtime::path_to_utf8(folder) + ": " + ec.message());
  }
}

void remove_empty_folder_quietly(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec) && fs::is_empty(folder, ec) && !ec) {
    fs::remove(folder, ec);
  }
}

}  // namespace tasks::kopirovat_data_na_server

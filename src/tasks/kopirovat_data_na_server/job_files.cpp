#include "tasks/kopirovat_data_na_server/job_files.h"

#include "runtime/errors.h"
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
  return file.parent_path() / runtime::path_from_utf8("." + runtime::path_to_utf8(file.filename()) +
                                                      std::string(SIDE_SUFFIX));
}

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

bool copy_passes_verification(const fs::path& destination, std::uint64_t expected_size) {
  std::error_code ec;
  if (!fs::is_regular_file(destination, ec)) {
    return false;
  }
  const auto size = fs::file_size(destination, ec);
  return !ec && size == expected_size;
}

void copy_into_side_file(const fs::path& source, const fs::path& destination, std::uint64_t expected_size) {
  const fs::path side = side_file_for(destination);
  try {
    fs::copy_file(source, side, fs::copy_options::overwrite_existing);
    fs::last_write_time(side, fs::last_write_time(source));
    if (!copy_passes_verification(side, expected_size)) {
      throw runtime::UserError(VERIFICATION_FAILED);
    }
  } catch (...) {
    remove_quietly(side);
    throw;
  }
}

void publish_side_file(const fs::path& destination) {
  const fs::path side = side_file_for(destination);
  try {
    fs::rename(side, destination);
  } catch (...) {
    remove_quietly(side);
    throw;
  }
}

void move_into_folder(const fs::path& file, const fs::path& folder) {
  fs::create_directories(folder);
  fs::rename(file, folder / file.filename());
}

long long highest_number_in_folder(const fs::path& destination, std::string_view folder_name) {
  long long highest = 0;
  std::error_code ec;
  for (fs::directory_iterator it(destination, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) {
      continue;
    }
    if (const auto n = number_in_name(runtime::path_to_utf8(it->path().filename()), folder_name)) {
      highest = std::max(highest, *n);
    }
  }
  return highest;
}

long long first_free_number(const fs::path& destination, std::string_view folder_name, long long n,
                            std::string_view extension) {
  std::error_code ec;
  while (fs::exists(destination / runtime::path_from_utf8(numbered_name(folder_name, n, extension)), ec) || ec) {
    if (ec) {
      throw fs::filesystem_error("nelze ověřit volné jméno", destination, ec);
    }
    ++n;
  }
  return n;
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

std::string error_text(const std::exception& error) {
  if (const auto* fs_error = dynamic_cast<const fs::filesystem_error*>(&error)) {
    std::string text = fs_error->code().message();
    if (!fs_error->path1().empty()) {
      text += ": '" + runtime::path_to_utf8(fs_error->path1()) + "'";
    }
    return text;
  }
  return error.what();
}

void remove_folder_if_empty(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || !fs::is_empty(folder, ec) || ec) {
    return;
  }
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

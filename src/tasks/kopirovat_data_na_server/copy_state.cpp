/*
 * Keeps the resume records of one folder as a JSON object keyed by source file name, in two
 * copies: records_ is the working state, saved_ mirrors what was last read from or written to
 * disk. The constructor fills both; put, drop and drop_missing change records_ alone, so nothing
 * lasts until save() succeeds and brings saved_ level again. The gap between the two lets
 * saved_with tell a caller whether another write is needed.
 */
#include "tasks/kopirovat_data_na_server/copy_state.h"

#include "runtime/log_utils.h"
#include "runtime/safe_write.h"

#include <algorithm>

namespace tasks::kopirovat_data_na_server {

namespace fs = runtime::fs;
using runtime::Json;

namespace {

// A missing member, a string or a fractional number gives the fallback, so a damaged entry never
// throws here.
long long integer_member(const Json& object, const char* key, long long fallback) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) {
    return fallback;
  }
  return found->get<long long>();
}

}  // namespace

CopyState::CopyState(const fs::path& folder) : path_(folder / STATE_FILE_NAME) {
  std::error_code ec;
  // A side file that outlived its save is a half-written state: the state
  // file itself is whole.
  if (fs::is_regular_file(folder / STATE_SIDE_FILE_NAME, ec)) {
    fs::remove(folder / STATE_SIDE_FILE_NAME, ec);
  }
  // A folder without a state file is the normal first run and must not reach the warning below.
  if (!fs::exists(path_, ec)) {
    return;
  }
  try {
    Json loaded = runtime::read_json_file(path_);
    if (loaded.is_object()) {
      records_ = std::move(loaded);
      saved_ = records_;
    }
  } catch (const std::exception& error) {
    runtime::log_warn("⚠️ Nelze načíst stav obnovení " + runtime::path_to_utf8(path_) + ": " + error.what());
  }
}

std::optional<CopyRecord> CopyState::record(const std::string& file_name) const {
  const auto found = records_.find(file_name);
  if (found == records_.end()) {
    return std::nullopt;
  }
  // An entry that is no object still gives a record, with all defaults, so callers can tell it
  // from a file that has no entry.
  CopyRecord record;
  if (found->is_object()) {
    const auto dest = found->find("dest_name");
    if (dest != found->end() && dest->is_string()) {
      record.dest_name = dest->get<std::string>();
    }
    record.used_n = integer_member(*found, "used_n", record.used_n);
    record.size = integer_member(*found, "size", record.size);
    record.mtime_ns = integer_member(*found, "mtime_ns", record.mtime_ns);
  }
  return record;
}

namespace {

// put and saved_with both build their JSON here; a member added in one place only would make the
// comparison in saved_with fail every time.
Json record_json(const CopyRecord& record) {
  return Json{
      {"dest_name", record.dest_name}, {"used_n", record.used_n}, {"size", record.size}, {"mtime_ns", record.mtime_ns}};
}

}  // namespace

void CopyState::put(const std::string& file_name, const CopyRecord& record) {
  records_[file_name] = record_json(record);
}

std::vector<std::string> CopyState::dest_names() const {
  std::vector<std::string> names;
  // Duplicates are kept: two records naming the same copy give that name twice.
  for (const auto& [file, record] : records_.items()) {
    (void)file;
    if (record.is_object()) {
      const auto dest = record.find("dest_name");
      if (dest != record.end() && dest->is_string()) {
        names.push_back(dest->get<std::string>());
      }
    }
  }
  return names;
}

bool CopyState::saved_with(const std::string& file_name, const CopyRecord& record) const {
  const auto found = saved_.find(file_name);
  return found != saved_.end() && *found == record_json(record);
}

void CopyState::drop(const std::string& file_name) {
  records_.erase(file_name);
}

std::size_t CopyState::drop_missing(const std::vector<std::string>& present) {
  std::vector<std::string> gone;
  // Names are collected first because erasing inside this loop would invalidate its iterator.
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (std::find(present.begin(), present.end(), it.key()) == present.end()) {
      gone.push_back(it.key());
    }
  }
  for (const auto& name : gone) {
    records_.erase(name);
  }
  return gone.size();
}

bool CopyState::save() {
  std::error_code ec;
  if (records_.empty()) {
    // When remove gives false without an error code, the file had already gone, which counts as
    // success.
    if (fs::exists(path_, ec) && !fs::remove(path_, ec) && ec) {
      runtime::log_warn("⚠️ Nelze odstranit stav obnovení " + runtime::path_to_utf8(path_) + ": " + ec.message());
      return false;
    }
    saved_ = records_;
    return true;
  }
  // Not flushed to stable storage: the state guards against a run that is
  // cut off, whose writes the system still holds; a flush per save would
  // cost more than the copies of a folder of small files.
  runtime::SafeWriteOptions options;
  options.create_folders = false;
  options.flush_to_disk = false;
  try {
    runtime::write_file_safely(path_, runtime::dump_json_document(records_), options);
  } catch (const runtime::SafeWriteError& error) {
    runtime::log_warn("⚠️ Nelze uložit stav obnovení " + runtime::path_to_utf8(path_) + ": " +
                      error.code().message());
    return false;
  } catch (const std::exception& error) {
    runtime::log_warn("⚠️ Nelze uložit stav obnovení " + runtime::path_to_utf8(path_) + ": " + error.what());
    return false;
  }
  // Reached only after a successful write. After a failed one saved_ stays old, so saved_with
  // keeps answering false for the new records and the next copy tries to save again.
  saved_ = records_;
  return true;
}

}  // namespace tasks::kopirovat_data_na_server

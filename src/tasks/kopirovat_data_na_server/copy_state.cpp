#include "tasks/kopirovat_data_na_server/copy_state.h"

#include "runtime/log_utils.h"
#include "runtime/safe_write.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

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

CopyRecord parsed_record(const Json& stored) {
  CopyRecord record;
  if (stored.is_object()) {
    const auto dest = stored.find("dest_name");
    if (dest != stored.end() && dest->is_string()) {
      record.dest_name = dest->get<std::string>();
    }
    record.used_n = integer_member(stored, "used_n", record.used_n);
    record.size = integer_member(stored, "size", record.size);
    record.mtime_ns = integer_member(stored, "mtime_ns", record.mtime_ns);
  }
  return record;
}

// put and saved_with both build their JSON here; a member added in one place only would make the
// comparison in saved_with fail every time.
Json record_json(const CopyRecord& record) {
  return Json{
      {"dest_name", record.dest_name}, {"used_n", record.used_n}, {"size", record.size}, {"mtime_ns", record.mtime_ns}};
}

}  // namespace

CopyState::CopyState(const fs::path& folder) : path_(folder / STATE_FILE_NAME) {
  std::error_code ec;
  // A side file that outlived its save is a half-written state: the state
  // file itself is whole.
  if (fs::is_regular_file(folder / STATE_SIDE_FILE_NAME, ec)) {
    fs::remove(folder / STATE_SIDE_FILE_NAME, ec);
  }
  // Once here rather than at every save: a save lists the folder for them,
  // and a folder of thousands of files is saved many times.
  runtime::remove_leftover_side_files(path_);
  if (!fs::exists(path_, ec)) {
    return;
  }
  try {
    Json loaded = runtime::read_json_file(path_);
    if (loaded.is_object()) {
      for (auto& [file, stored] : loaded.items()) {
        const CopyRecord record = parsed_record(stored);
        saved_.emplace(file, record);
        records_.emplace(file, Entry{record, std::move(stored), next_order_++});
      }
    }
  } catch (const std::exception& error) {
    runtime::log_warn("⚠️ Nelze načíst stav obnovení " + runtime::path_to_utf8(path_) + ": " + error.what());
  }
}

const CopyRecord* CopyState::record(const std::string& file_name) const {
  const auto found = records_.find(file_name);
  return found == records_.end() ? nullptr : &found->second.record;
}

void CopyState::put(const std::string& file_name, const CopyRecord& record) {
  const auto [entry, added] = records_.try_emplace(file_name);
  if (added) {
    entry->second.order = next_order_++;
  }
  entry->second.record = record;
  entry->second.as_read.reset();
}

std::vector<std::string> CopyState::dest_names() const {
  std::vector<std::string> names;
  for (const auto& [file, entry] : records_) {
    (void)file;
    // A record read without a name of its copy reserves none.
    if (!entry.record.dest_name.empty()) {
      names.push_back(entry.record.dest_name);
    }
  }
  return names;
}

bool CopyState::saved_with(const std::string& file_name, const CopyRecord& record) const {
  const auto found = saved_.find(file_name);
  return found != saved_.end() && found->second == record;
}

void CopyState::drop(const std::string& file_name) {
  records_.erase(file_name);
}

std::size_t CopyState::drop_missing(const std::vector<std::string>& present) {
  const std::unordered_set<std::string_view> listed(present.begin(), present.end());
  return std::erase_if(records_, [&](const auto& item) { return !listed.contains(item.first); });
}

bool CopyState::save() {
  std::error_code ec;
  if (records_.empty()) {
    if (fs::exists(path_, ec) && !fs::remove(path_, ec) && ec) {
      runtime::log_warn("⚠️ Nelze odstranit stav obnovení " + runtime::path_to_utf8(path_) + ": " + ec.message());
      return false;
    }
    saved_.clear();
    return true;
  }
  std::vector<std::pair<const std::string*, const Entry*>> in_order;
  in_order.reserve(records_.size());
  for (const auto& [file, entry] : records_) {
    in_order.emplace_back(&file, &entry);
  }
  std::sort(in_order.begin(), in_order.end(),
            [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
  Json document = Json::object();
  for (const auto& [file, entry] : in_order) {
    document[*file] = entry->as_read ? *entry->as_read : record_json(entry->record);
  }
  // Not flushed to stable storage: the state guards against a run that is
  // cut off, whose writes the system still holds; a flush per save would
  // cost more than the copies of a folder of small files.
  runtime::SafeWriteOptions options;
  options.create_folders = false;
  options.flush_to_disk = false;
  options.remove_leftovers = false;
  try {
    runtime::write_file_safely(path_, runtime::dump_json_document(document), options);
  } catch (const runtime::SafeWriteError& error) {
    runtime::log_warn("⚠️ Nelze uložit stav obnovení " + runtime::path_to_utf8(path_) + ": " +
                      error.code().message());
    return false;
  } catch (const std::exception& error) {
    runtime::log_warn("⚠️ Nelze uložit stav obnovení " + runtime::path_to_utf8(path_) + ": " + error.what());
    return false;
  }
  saved_.clear();
  for (const auto& [file, entry] : records_) {
    saved_.emplace(file, entry.record);
  }
  return true;
}

}  // namespace tasks::kopirovat_data_na_server

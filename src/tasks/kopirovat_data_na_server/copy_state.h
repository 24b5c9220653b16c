#pragma once

// The resume file of one client folder, .launcher_copy_state.json: for each
// source file whose copy passed verification but which is not archived yet,
// the numbered name of its copy and the source's size and modification time
// at that moment. A run cut off between the copy and the archive move finds
// the record and archives without copying twice.

#include "runtime/json_file.h"

#include <optional>
#include <string>
#include <vector>

namespace tasks::kopirovat_data_na_server {

inline constexpr const char* STATE_FILE_NAME = ".launcher_copy_state.json";
// The side file earlier versions wrote the state through; one left by a cut
// off save is removed and never listed as a job file.
inline constexpr const char* STATE_SIDE_FILE_NAME = ".launcher_copy_state.json.tmp";

struct CopyRecord {
  std::string dest_name;
  long long used_n = 0;
  long long size = -1;
  long long mtime_ns = -1;
};

class CopyState {
 public:
  // Reads the folder's state and removes a side file left by a save that
  // was cut off. A file that cannot be read or parsed is shown
  // as a warning and counts as empty, as does one that holds no object.
  explicit CopyState(const runtime::fs::path& folder);

  const runtime::fs::path& path() const { return path_; }
  bool empty() const { return records_.empty(); }
  std::size_t size() const { return records_.size(); }

  // The record of a source file; members that are missing or of another
  // type read as the defaults of CopyRecord, which fail the resume test.
  std::optional<CopyRecord> record(const std::string& file_name) const;
  void put(const std::string& file_name, const CopyRecord& record);
  void drop(const std::string& file_name);
  // Drops the records of files that are not in the list; returns how many.
  std::size_t drop_missing(const std::vector<std::string>& present);
  // The names of the copies that the records point to.
  std::vector<std::string> dest_names() const;
  // The state file as last read or saved holds this record for the file.
  bool saved_with(const std::string& file_name, const CopyRecord& record) const;

  // Writes the state through the one safe write (a side file renamed over
  // the state file in one step, not flushed to disk), or deletes
  // the file when the state is empty. Failures are shown as warnings and
  // give false; they never end the folder.
  bool save();

 private:
  runtime::fs::path path_;
  runtime::Json records_ = runtime::Json::object();
  runtime::Json saved_ = runtime::Json::object();
};

}  // namespace tasks::kopirovat_data_na_server

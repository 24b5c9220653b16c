#pragma once

// The resume file of one client folder, .launcher_copy_state.json: for each
// source file whose copy passed verification but which is not archived yet,
// the numbered name of its copy and the source's size and modification time
// at that moment. A run cut off between the copy and the archive move finds
// the record and archives without copying twice.

#include "runtime/json_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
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

  bool operator==(const CopyRecord&) const = default;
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

  // The record of a source file, or null; members that are missing or of
  // another type read as the defaults of CopyRecord, which fail the resume
  // test. Valid until the record is put anew or dropped.
  const CopyRecord* record(const std::string& file_name) const;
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
  // A folder of thousands of files asks for its records at every file: the
  // records are kept by name, and the file's order (first put or read) is
  // kept for the writes.
  struct Entry {
    CopyRecord record;
    // The record as read from the file, written back as it was (members of
    // other versions, or one that is no object) until it is put anew.
    std::optional<runtime::Json> as_read;
    std::uint64_t order = 0;
  };

  runtime::fs::path path_;
  std::unordered_map<std::string, Entry> records_;
  std::unordered_map<std::string, CopyRecord> saved_;
  std::uint64_t next_order_ = 0;
};

}  // namespace tasks::kopirovat_data_na_server

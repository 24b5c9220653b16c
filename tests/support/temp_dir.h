#pragma once

#include "runtime/text.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace test_support {

namespace fs = std::filesystem;

// A fresh folder below the build's test-tmp folder, removed at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  // rel: UTF-8 text, "/" between its parts.
  fs::path operator/(const std::string& rel) const { return path_ / runtime::path_from_utf8(rel); }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, const std::string& bytes);
std::string read_file(const fs::path& path);

// Reads a file that another process writes, until its text is complete as
// `complete` judges it (a file that exists may still be half written) or
// `limit` has passed; returns the last text read ("" while there is none).
std::string read_file_when(const fs::path& path, const std::function<bool(const std::string&)>& complete,
                           std::chrono::milliseconds limit = std::chrono::seconds(20));
// The same for a writer that ends its text with a line end.
std::string read_file_when_line_complete(const fs::path& path,
                                         std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace test_support

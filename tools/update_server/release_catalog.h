#pragma once

// The releases an update server offers: a folder of packages, each with its
// release record "<package>.release.json" as scripts/release.sh writes it.
// Records are read again on every look-up, so that a release published by
// copying two files is offered at once; a record that is broken, names a
// missing file or does not match its file is never offered, and the reason
// is reported once per change of the record.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace update_server {

namespace fs = std::filesystem;

struct Release {
  std::string version;
  std::string channel;
  std::string platform;
  std::string release_notes;
  std::string file;  // name of the package in the folder
  std::uint64_t size = 0;
  std::string sha256;
  std::string signature;  // base64 Ed25519, empty when unsigned
};

using Reporter = std::function<void(const std::string&)>;

class ReleaseCatalog {
 public:
  ReleaseCatalog(fs::path folder, Reporter report);

  // Every valid release in the folder.
  std::vector<Release> releases();
  // The newest release of the channel (lower case), if any.
  std::optional<Release> newest(const std::string& channel);
  // The package file of a valid release with this file name: its real path,
  // and only while that is a regular file inside the folder.
  std::optional<fs::path> package_file(const std::string& file);

 private:
  struct Checked {
    fs::file_time_type record_time;
    fs::file_time_type package_time;
    std::uint64_t package_size = 0;
    std::optional<Release> release;
    std::string reason;
  };

  Checked check(const fs::path& record);
  std::optional<fs::path> real_package(const std::string& file) const;

  fs::path folder_;
  Reporter report_;
  std::mutex mutex_;
  // By record path: the last judgement, kept while neither file changes, so
  // that a package is hashed once and a reason reported once.
  std::map<fs::path, Checked> checked_;
};

// The check request's members; throws std::invalid_argument with the reason
// for a body that is no JSON object or has members of the wrong type.
struct CheckRequest {
  std::string device_id;
  std::string current_version;
  std::string channel;
  std::string app_id;
};
CheckRequest parse_check_request(const std::string& body);

// The answer to a check: the newest release of the channel, or "no update"
// (the caller's own version) when the channel has none.
std::string check_answer(const CheckRequest& request, const std::optional<Release>& newest,
                         const std::string& download_base);

}  // namespace update_server

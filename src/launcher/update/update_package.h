#pragma once

// The release package: downloaded over HTTPS and checked against the size
// and SHA-256 the update server stated, unpacked with every entry kept inside
// the target folder, searched for the new executable, and turned into the
// list of folders and files the update helper copies.

#include "runtime/errors.h"
#include "runtime/http_client.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

namespace fs = std::filesystem;

// A failure of the package, with the text shown as {exc}.
class UpdatePackageError : public runtime::UserError {
 public:
  using runtime::UserError::UserError;
};

inline constexpr std::string_view UPDATE_FOLDER_PREFIX = "tarvo_launcher_update_";
inline constexpr std::size_t DOWNLOAD_CHUNK_SIZE = 262144;
inline constexpr std::chrono::seconds DOWNLOAD_TIMEOUT{30};
// Without a stated size no package may grow beyond this.
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = 1ull << 30;
// Unpacked, all entries together.
inline constexpr std::uint64_t MAX_UNPACKED_BYTES = 4ull << 30;
inline constexpr std::uint64_t MAX_PACKAGE_ENTRIES = 100000;

// A new folder "tarvo_launcher_update_<unix seconds>" below base, private to
// this user; "_2", "_3", … are added when the name is taken, so that a folder
// someone else prepared is never used.
fs::path create_update_folder(const fs::path& base, std::int64_t unix_seconds);

struct PackageExpectation {
  std::string sha256;                 // lower-case hex, required
  std::optional<std::uint64_t> size;  // bytes, when the server stated it
};

// Percentages 0-100, each reported once, in chunks of DOWNLOAD_CHUNK_SIZE.
using DownloadProgress = std::function<void(int percent)>;

// GET of an HTTPS address into target (through a side file that becomes the
// target only when size and digest match). Throws UpdatePackageError or
// runtime::HttpError.
void download_update_package(const std::string& url, const fs::path& target, const PackageExpectation& expect,
                             const DownloadProgress& progress, const runtime::HttpClientFactory& make_client);

// Unpacks the zip into target (created). The whole package is refused before
// anything is written when an entry is absolute, has a drive letter or a
// colon, steps up with "..", holds control characters, is a link or another
// special file, is encrypted, or when the package is too large.
void extract_update_package(const fs::path& zip_file, const fs::path& target);

// The first folder, walking down from root (root first, then its folders in
// name order, each before its own folders), that directly holds a regular file
// named exactly executable_name.
std::optional<fs::path> find_update_source(const fs::path& root, const std::string& executable_name);

inline constexpr std::string_view SMS_TEMPLATE_NAMES[] = {"sms.txt", "sms_socket.txt"};

// SKIP_UPDATE_NAMES, with the SMS templates unless they are to be replaced;
// sorted.
std::vector<std::string> update_skip_names(bool replace_sms_templates);
// SKIP_UPDATE_DIRS, sorted.
std::vector<std::string> update_skip_dirs();

// A path relative to the source ("/" or "\" between components): skipped when
// its own name is a skip name or any component a skip folder, without regard
// to letter case.
bool is_update_skipped(std::string_view relative, const std::vector<std::string>& skip_names,
                       const std::vector<std::string>& skip_dirs);

struct UpdateCopyPlan {
  std::vector<std::string> folders;  // relative, "/" between components, sorted
  std::vector<std::string> files;
};

// Everything below source that is not skipped (hidden entries included).
UpdateCopyPlan plan_update_copy(const fs::path& source, const std::vector<std::string>& skip_names,
                                const std::vector<std::string>& skip_dirs);

}  // namespace launcher

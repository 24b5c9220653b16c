#pragma once

// The release package: downloaded over HTTPS (certificate verified) and
// checked against the size and SHA-256 the update server stated, if it stated
// them; checked against the installation's own signing key when it ships one;
// unpacked with every entry kept inside the target folder, searched for the
// new executable, and turned into the list of folders and files the update
// helper copies.

#include "runtime/errors.h"
#include "runtime/http_client.h"

#include <chrono>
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
// The whole download, however it flows: a package that a slow but honest
// line cannot bring in an hour is better fetched again later.
inline constexpr std::chrono::minutes DOWNLOAD_DEADLINE{60};
// 1 KiB/s held over the window: below that the server is dripping, not
// sending, and the attempt ends instead of running towards the deadline.
inline constexpr std::uint64_t DOWNLOAD_MIN_RATE_BYTES = 30 * 1024;
inline constexpr std::chrono::seconds DOWNLOAD_MIN_RATE_WINDOW{30};

struct DownloadLimits {
  // Never more than this, whatever size the server states.
  std::uint64_t max_bytes = MAX_PACKAGE_BYTES;
  std::chrono::milliseconds deadline = DOWNLOAD_DEADLINE;
  std::uint64_t min_rate_bytes = DOWNLOAD_MIN_RATE_BYTES;
  std::chrono::milliseconds min_rate_window = DOWNLOAD_MIN_RATE_WINDOW;
  // Polled during the transfer; true ends it (the window is closing).
  std::function<bool()> cancelled;
};

struct UnpackLimits {
  // Bytes actually inflated, all entries together.
  std::uint64_t max_bytes = MAX_UNPACKED_BYTES;
  std::uint64_t max_entries = MAX_PACKAGE_ENTRIES;
};

// A new folder "tarvo_launcher_update_<unix seconds>" below base, private to
// this user; "_2", "_3", … are added when the name is taken, so that a folder
// someone else prepared is never used.
fs::path create_update_folder(const fs::path& base, std::int64_t unix_seconds);

struct PackageExpectation {
  std::string sha256;                 // hex, when the server stated it (else empty)
  std::optional<std::uint64_t> size;  // bytes, when the server stated it
};

// Percentages 0-100, each reported once, in chunks of DOWNLOAD_CHUNK_SIZE.
using DownloadProgress = std::function<void(int percent)>;

// GET of an HTTPS address into target, through a side file that becomes the
// target only when the whole body has arrived and matches the stated size and
// digest (each checked when stated). Throws UpdatePackageError or
// runtime::HttpError.
void download_update_package(const std::string& url, const fs::path& target, const PackageExpectation& expect,
                             const DownloadProgress& progress, const runtime::HttpClientFactory& make_client,
                             const DownloadLimits& limits = {});

// The public key an installation may ship: with it, only packages signed by
// the matching private key are installed.
inline constexpr std::string_view UPDATE_PUBLIC_KEY_RELATIVE = "_ours/Config/update_public_key.pem";

// Checks the detached Ed25519 signature (base64 text) of the file's bytes
// against a PEM public key. Throws UpdatePackageError saying why it fails: no
// signature, a signature that is no base64 or has the wrong length, a key
// that cannot be read or is no Ed25519 key, or bytes the key did not sign.
void verify_package_signature(const fs::path& package, std::string_view signature_base64,
                              const fs::path& public_key_pem);

// Where an entry lands below the folder it is unpacked into, judged as
// Windows reads names on every system: drive letters, leading separators and
// "." or ".." steps dropped (a ".." never climbs), trailing dots and blanks of
// each name part trimmed, so that a package lands alike on every system.
// Throws UpdatePackageError for names that cannot be placed: empty, control
// characters, reserved device names (CON, NUL, COM1, …), stream colons or
// other characters Windows forbids.
fs::path placed_entry_path(std::string_view name);

// Unpacks the zip into target (created). The whole package is refused before
// anything is written when a name cannot be placed, two entries land on the
// same path (letter case ignored, as Windows does) or a file lands where
// another entry needs a folder, an entry is a link or another special file,
// is encrypted, or when the package is too large. The sizes the entries
// declare are not trusted: the bytes actually inflated are counted, and an
// entry that inflates past its declared size, or a package past the limit,
// stops the unpacking before the excess is written.
void extract_update_package(const fs::path& zip_file, const fs::path& target, const UnpackLimits& limits = {});

// Removes the folders of earlier attempts below base that no helper was
// handed (a marker in the folder says so) and that are older than any
// attempt may run (so a second launcher's download under way is spared).
// Returns how many were removed; folders it cannot remove are left quietly.
std::size_t remove_stale_update_folders(const fs::path& base, std::int64_t now_unix_seconds);
// The marker that keeps an attempt's folder: written before the helper starts.
void mark_update_folder_handed_over(const fs::path& folder);
inline constexpr std::string_view UPDATE_HANDED_OVER_MARKER = "handed_to_helper";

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

#pragma once

// The disk side of copying: a client folder's job files, side files that
// make every write all-or-nothing, the copy and its verification, and the
// archive move.

#include "platform/share_files.h"
#include "runtime/text.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tasks::kopirovat_data_na_server {

// Where a file is written before one rename makes it the file:
// ".{name}.tarvo-part" beside it. A run cut off mid-write leaves only such a
// side file, never a half-written copy under a real name.
runtime::fs::path side_file_for(const runtime::fs::path& file);
bool is_side_file_name(std::string_view file_name);

// Regular files of the folder (not below it) in the order they are copied;
// the state file, its side file and leftover side files are no job files.
std::vector<std::string> list_job_files(const runtime::fs::path& folder);

// Removes side files a cut-off run left in the folder.
void remove_leftover_side_files(const runtime::fs::path& folder);

// Size in bytes, 0 when it cannot be read.
std::uint64_t size_or_zero(const runtime::fs::path& file);
// Modification time in nanoseconds since 1970; throws filesystem_error.
long long modification_time_ns(const runtime::fs::path& file);

// The destination exists as a regular file of that size.
bool copy_passes_verification(const runtime::fs::path& destination, std::uint64_t expected_size);

// Copies the content and modification time of the source into the
// destination folder, not yet under a name (see platform::PendingCopy).
// Failures on the share name the numbered file the copy was going to be.
std::unique_ptr<platform::PendingCopy> start_copy_into(const runtime::fs::path& source,
                                                       const runtime::fs::path& destination_folder,
                                                       const runtime::fs::path& planned_destination);

inline constexpr const char* VERIFICATION_FAILED = "ověření kopie selhalo (soubor chybí nebo má jinou velikost)";

// Moves the file into the folder (created when missing); a file of the same
// name there is replaced.
void move_into_folder(const runtime::fs::path& file, const runtime::fs::path& folder);

// What the destination folder holds when a client folder starts: the
// highest n of a regular file "{folder} ({n})" with any extension (0 when
// there is none or the folder does not exist), and every name in it. The
// names then stand in for a look at the folder before each copy; a name
// taken behind the task's back still cannot be overwritten, since a copy
// never replaces a file.
struct DestinationNames {
  long long highest = 0;
  std::unordered_set<std::string> taken;

  // From n on, the first number whose numbered name is not taken and not in
  // `reserved` (names that records of the state file point to).
  long long first_free(std::string_view folder_name, long long n, std::string_view extension,
                       const std::unordered_multiset<std::string>& reserved) const;
};
DestinationNames list_destination(const runtime::fs::path& destination, std::string_view folder_name);

// A name that stays inside its folder: no separators or drive, not "." or "..".
bool is_plain_file_name(std::string_view name);

// The reason of an error as the folder report shows it. File system errors
// name the path they concern; for the common causes (no space, read-only,
// not reachable, access denied) they say it in Czech, for a path below
// `share` as a trouble of the server, and keep the system's own text in
// parentheses.
std::string error_text(const std::exception& error, const runtime::fs::path& share = {});

// Removes the folder when it holds nothing: "🧹 Smazána prázdná složka: …",
// or the warning when that fails.
void remove_folder_if_empty(const runtime::fs::path& folder);

// The same without any message, for folders the task made itself.
void remove_empty_folder_quietly(const runtime::fs::path& folder);

}  // namespace tasks::kopirovat_data_na_server

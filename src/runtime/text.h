#pragma once

// Small text and path helpers shared by the runtime. Texts are UTF-8.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

namespace fs = std::filesystem;

// Removes Unicode white space at both ends (what a user sees as blanks).
std::string trim(std::string_view text);
bool is_blank(std::string_view text);

// Unicode-aware lower case.
std::string to_lower(std::string_view text);
// Lower case of the ASCII letters only.
std::string ascii_lower(std::string_view text);
// Full Unicode case folding ("ß" folds to "ss"), for comparisons that must
// not depend on letter case in any script.
std::string full_case_fold(std::string_view text);
// Unicode compatibility decomposition (NFKD).
std::string nfkd(std::string_view text);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// A text from outside (a sheet cell, a file or folder name, a server's
// answer) as one line: every line break (LF, CR, CR LF, VT, FF, NEL, U+2028,
// U+2029) becomes one "⏎", every other control character (C0 but the tab,
// DEL, C1) becomes "�". Printed or logged, such a text can then never start a
// line of its own, a control line of the child protocol included.
std::string one_line(std::string_view text);
inline constexpr std::string_view LINE_BREAK_MARK = "\xE2\x8F\x8E";
inline constexpr std::string_view CONTROL_MARK = "\xEF\xBF\xBD";

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix);
std::vector<std::string> split(std::string_view text, char separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Paths. On Windows the UTF-8 text is converted, elsewhere it is used as is.
fs::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const fs::path& path);

// "~" or "~/…" (also "~\…") expanded to the user's home folder.
fs::path expand_user(const fs::path& path);
// A path as a configuration writes it, which is on Windows: trimmed,
// backslashes separate folders on every system, "~" is the home folder.
// Nothing else changes (relative stays relative).
fs::path path_from_config_text(std::string_view text);
// Absolute, with ".." and symbolic links resolved as far as the path exists.
fs::path resolve_path(const fs::path& path);
// The comparison form of a path by Windows rules: absolute, resolved, lower
// case, backslashes.
std::string windows_normcase(const fs::path& path);

// Whole content of a file as bytes; throws std::runtime_error with the
// system's reason when it cannot be read.
std::string read_file_bytes(const fs::path& path);
// The same into `bytes`, whose storage is used again: a file of the size it
// had when opened comes in one read, straight into it.
void read_file_bytes_into(const fs::path& path, std::string& bytes);

}  // namespace runtime

#pragma once

// Text files as the editor reads and writes them: UTF-8, or Windows-1250 for
// older templates; saved as UTF-8 with CR LF line ends through a side file, a
// backup of the old bytes and one rename.

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

namespace fs = std::filesystem;

// Windows-1250 bytes as UTF-8; the five unassigned bytes become U+FFFD.
std::string decode_windows_1250(std::string_view bytes);

// CR LF and lone CR become LF.
std::string normalize_line_breaks(std::string_view text);

struct DecodedText {
  std::string text;  // UTF-8, LF line ends, no byte-order mark
  bool from_windows_1250 = false;
};
DecodedText decode_text_file(std::string_view bytes);

// .txt and .json, any letter case, are edited in place.
bool is_editable_file(const fs::path& path);
bool is_json_file(const fs::path& path);

// LF (and any CR LF or CR already there) written as CR LF.
std::string encode_for_save(std::string_view text);

struct SaveOutcome {
  enum class Kind { saved, invalid_json, failed };
  Kind kind = Kind::saved;
  std::string error;  // the parser's or the system's reason
};

// For a .json file the text must parse, else nothing is written. The text is
// written safely (runtime/safe_write.h), the old file (when there is one)
// becoming "<file>.bak" in the same step; a backup that cannot be made does
// not stop the save. A failure leaves the file as it was and no side file
// behind.
SaveOutcome save_text_file(const fs::path& path, std::string_view text);

}  // namespace launcher

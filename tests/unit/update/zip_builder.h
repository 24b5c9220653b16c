/*
 * Writes a list of entries into a fresh zip file through libzip, replacing a file already at that
 * path. Names, bytes and Unix mode bits go in as the test gave them, so the entry list alone
 * decides how odd the package is. A failed open, add or close throws std::runtime_error.
 */
#pragma once

// Zip packages made in a test, entry by entry, including the kinds a package
// must never contain (links, names that leave the folder).

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace update_test {

struct ZipEntry {
  ZipEntry(std::string entry_name, std::string entry_content = {}, std::optional<std::uint32_t> mode = std::nullopt,
           bool is_folder = false)
      : name(std::move(entry_name)), content(std::move(entry_content)), unix_mode(mode), folder(is_folder) {}

  std::string name;
  std::string content;
  std::optional<std::uint32_t> unix_mode;  // with the file type bits, e.g. 0100755
  bool folder = false;
};

inline void write_zip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.folder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument 0 leaves the buffer with the caller. libzip reads it only in zip_close,
      // so the entries must stay alive and unchanged until then.
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      // With the overwrite flag a second file of the same name replaces the first instead of
      // failing.
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (index < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(archive));
    if (entry.unix_mode) {
      // The mode belongs in the upper 16 bits: 0100755 is 0x81ED and becomes 0x81ED0000.
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       *entry.unix_mode << 16);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

}  // namespace update_test

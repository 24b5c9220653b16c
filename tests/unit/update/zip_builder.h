#pragma once

// Zip packages made in a test, entry by entry, including the kinds a package
// must never contain (links, names that leave the folder).

#include <zip.h>

#include <cstdint>
#include <cstdio>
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
  zip_t* archive = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.folder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (index < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(archive));
    if (entry.unix_mode) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       *entry.unix_mode << 16);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

// A zip whose entries inflate to more than they declare: each entry is made
// honestly, then the uncompressed size in its local and central headers is
// overwritten with `declared` (the CRC stays that of the real content). What
// a hostile package does to pass a check of the headers alone.
inline void write_lying_zip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries,
                            std::uint32_t declared) {
  write_zip(file, entries);
  std::FILE* f = std::fopen(file.string().c_str(), "r+b");
  if (f == nullptr) throw std::runtime_error("cannot reopen the zip");
  std::string bytes;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  const auto u16 = [&bytes](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const auto put32 = [&bytes](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) throw std::runtime_error("no end of central directory");
  std::size_t at = u32(end + 16);
  for (std::uint32_t i = 0; i < u16(end + 10); ++i) {
    if (u32(at) != 0x02014b50) throw std::runtime_error("broken central directory");
    put32(at + 24, declared);
    const std::size_t local = u32(at + 42);
    if (u32(local) != 0x04034b50) throw std::runtime_error("broken local header");
    put32(local + 22, declared);
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  std::rewind(f);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) throw std::runtime_error("cannot rewrite the zip");
}

}  // namespace update_test

#pragma once

// What the zip module (libtarvo-zip, over libzip) hands the update: one table
// of functions, looked up by one symbol. libzip brings libcrypto with it
// (for encrypted archives), so the launcher's window loads neither until an
// update package is unpacked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zip_module {

// The name must equal the module's exported symbol (a new layout of the table
// takes a new name, so an old module beside a new program is refused).
inline constexpr const char* FUNCTIONS_SYMBOL = "tarvo_zip_functions_v1";

struct EntryInfo {
  std::string name;
  std::optional<std::uint64_t> size;  // the inflated size the archive states
  bool encrypted = false;
  // The external attributes when the entry was made on a Unix system.
  std::optional<std::uint32_t> unix_attributes;
};

// Errors come back as libzip's text in *error. An archive handle is closed
// with close_archive, an entry handle with close_entry.
struct Functions {
  void* (*open_archive)(const std::string& path, std::string* error);
  void (*close_archive)(void* archive);
  std::int64_t (*entry_count)(void* archive);
  bool (*entry_info)(void* archive, std::uint64_t index, EntryInfo* info, std::string* error);
  void* (*open_entry)(void* archive, std::uint64_t index, std::string* error);
  // Bytes read (0 at the end), or -1 with *error set.
  std::int64_t (*read_entry)(void* entry, char* buffer, std::size_t size, std::string* error);
  void (*close_entry)(void* entry);
};

using FunctionsEntry = const Functions* (*)();

}  // namespace zip_module

// The zip module: reading archives through libzip.

#include "zip/zip_functions.h"

#include <zip.h>

#if defined(_WIN32)
#define TARVO_ZIP_EXPORT __declspec(dllexport)
#else
#define TARVO_ZIP_EXPORT __attribute__((visibility("default")))
#endif

namespace {

void* open_archive(const std::string& path, std::string* error) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    zip_error_t details;
    zip_error_init_with_code(&details, code);
    *error = zip_error_strerror(&details);
    zip_error_fini(&details);
  }
  return archive;
}

void close_archive(void* archive) {
  zip_discard(static_cast<zip_t*>(archive));
}

std::int64_t entry_count(void* archive) {
  return zip_get_num_entries(static_cast<zip_t*>(archive), 0);
}

bool entry_info(void* archive, std::uint64_t index, zip_module::EntryInfo* info, std::string* error) {
  auto* zip = static_cast<zip_t*>(archive);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
    *error = zip_strerror(zip);
    return false;
  }
  info->name = stat.name;
  info->size = (stat.valid & ZIP_STAT_SIZE) ? std::optional<std::uint64_t>(stat.size) : std::nullopt;
  info->encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  info->unix_attributes.reset();
  if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
    info->unix_attributes = attributes;
  }
  return true;
}

void* open_entry(void* archive, std::uint64_t index, std::string* error) {
  auto* zip = static_cast<zip_t*>(archive);
  zip_file_t* entry = zip_fopen_index(zip, index, 0);
  if (entry == nullptr) *error = zip_strerror(zip);
  return entry;
}

std::int64_t read_entry(void* entry, char* buffer, std::size_t size, std::string* error) {
  auto* file = static_cast<zip_file_t*>(entry);
  const zip_int64_t n = zip_fread(file, buffer, size);
  if (n < 0) *error = zip_file_strerror(file);
  return n;
}

void close_entry(void* entry) {
  zip_fclose(static_cast<zip_file_t*>(entry));
}

constexpr zip_module::Functions FUNCTIONS{
    .open_archive = open_archive,
    .close_archive = close_archive,
    .entry_count = entry_count,
    .entry_info = entry_info,
    .open_entry = open_entry,
    .read_entry = read_entry,
    .close_entry = close_entry,
};

}  // namespace

// The name must equal zip_module::FUNCTIONS_SYMBOL.
extern "C" TARVO_ZIP_EXPORT const zip_module::Functions* tarvo_zip_functions_v1() {
  return &FUNCTIONS;
}

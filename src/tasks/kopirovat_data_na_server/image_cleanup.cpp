#include "tasks/kopirovat_data_na_server/image_cleanup.h"

#include "runtime/image_metadata.h"
#include "runtime/image_tools.h"
#include "tasks/kopirovat_data_na_server/copy_rules.h"
#include "tasks/kopirovat_data_na_server/job_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

namespace tasks::kopirovat_data_na_server {

namespace fs = runtime::fs;

namespace {

std::optional<runtime::ImageFormat> format_of(const fs::path& file) {
  const std::string extension = runtime::to_lower(name_extension(runtime::path_to_utf8(file.filename())));
  if (extension == ".jpg" || extension == ".jpeg") {
    return runtime::ImageFormat::jpeg;
  }
  if (extension == ".png") {
    return runtime::ImageFormat::png;
  }
  return std::nullopt;
}

void replace_with(const fs::path& file, const std::string& bytes) {
  const fs::path side = side_file_for(file);
  try {
    {
      std::ofstream out(side, std::ios::binary | std::ios::trunc);
      if (!out) {
        throw runtime::UserError(std::strerror(errno));
      }
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      if (!out) {
        throw runtime::UserError("zápis selhal");
      }
    }
    fs::rename(side, file);
  } catch (...) {
    std::error_code ignored;
    fs::remove(side, ignored);
    throw;
  }
}

}  // namespace

std::optional<std::string> remove_image_metadata(const fs::path& file) {
  const auto format = format_of(file);
  if (!format) {
    return std::nullopt;
  }
  try {
    const std::string bytes = runtime::read_file_bytes(file);
    if (*format == runtime::ImageFormat::jpeg && runtime::jpeg_holds_only_the_picture(bytes)) {
      return std::nullopt;
    }
    replace_with(file, runtime::make_image_tools()->upright_without_metadata(bytes, *format));
    return std::nullopt;
  } catch (const std::exception& error) {
    return "⚠️ Nepodařilo se odstranit metadata z " + runtime::path_to_utf8(file) + ": " + error.what();
  }
}

}  // namespace tasks::kopirovat_data_na_server

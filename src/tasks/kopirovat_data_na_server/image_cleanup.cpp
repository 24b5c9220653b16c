#include "tasks/kopirovat_data_na_server/image_cleanup.h"

#include "runtime/image_metadata.h"
#include "runtime/image_tools.h"
#include "runtime/safe_write.h"
#include "tasks/kopirovat_data_na_server/copy_rules.h"
#include "tasks/kopirovat_data_na_server/job_files.h"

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

// The file as it should leave: byte-wise without metadata when nothing has
// to turn (no image library involved, no pixel changes), from the image
// module when it does.
std::string cleaned(const std::string& bytes, runtime::ImageFormat format) {
  const int orientation = runtime::read_exif_orientation(bytes).value_or(1);
  const auto picture_only = format == runtime::ImageFormat::jpeg ? runtime::jpeg_without_metadata(bytes)
                                                                 : runtime::png_without_metadata(bytes);
  if (!picture_only) {
    throw runtime::ImageError(runtime::ImageError::Kind::undecodable, runtime::DAMAGED_IMAGE_MESSAGE);
  }
  if (orientation == 1) {
    return *picture_only;
  }
  return runtime::make_image_tools()->upright_without_metadata(bytes, format);
}

}  // namespace

std::optional<std::string> remove_image_metadata(const fs::path& file) {
  const auto format = format_of(file);
  if (!format) {
    return std::nullopt;
  }
  try {
    const std::string bytes = runtime::read_file_bytes(file);
    const std::string clean = cleaned(bytes, *format);
    if (clean != bytes) {
      // A kill or a power cut leaves the original or the cleaned photo,
      // never a part of either.
      runtime::SafeWriteOptions options;
      options.create_folders = false;
      runtime::write_file_safely(file, clean, options);
    }
    return std::nullopt;
  } catch (const std::exception& error) {
    return "⚠️ Nepodařilo se odstranit metadata z " + runtime::path_to_utf8(file) + ": " + error.what();
  }
}

}  // namespace tasks::kopirovat_data_na_server

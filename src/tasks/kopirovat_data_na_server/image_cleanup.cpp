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

// By the extension, any letter case. Asked for every file of a folder, so
// without building strings: extensions are ASCII.
std::optional<runtime::ImageFormat> format_of(const fs::path& file) {
  const fs::path::string_type& text = file.native();
  const std::size_t dot = text.rfind(fs::path::value_type('.'));
  // A name that starts with its dot has no extension.
  if (dot == fs::path::string_type::npos || dot == 0 || dot + 6 < text.size() ||
      text[dot - 1] == fs::path::value_type('/') || text[dot - 1] == fs::path::value_type('\\')) {
    return std::nullopt;
  }
  char extension[6] = {};
  for (std::size_t i = dot + 1; i < text.size(); ++i) {
    const auto c = text[i];
    if (c == fs::path::value_type('/') || c == fs::path::value_type('\\') || static_cast<std::uint32_t>(c) > 0x7F) {
      return std::nullopt;
    }
    extension[i - dot - 1] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  const std::string_view ext(extension);
  if (ext == "jpg" || ext == "jpeg") {
    return runtime::ImageFormat::jpeg;
  }
  if (ext == "png") {
    return runtime::ImageFormat::png;
  }
  return std::nullopt;
}

// The file as it should leave, in pieces: byte-wise without metadata when
// nothing has to turn (no image library involved, no pixel changes; a JPEG's
// pieces are those of `bytes`, written without a copy of the photo in
// between), from the image module when it does (into `out`).
void clean(const std::string& bytes, runtime::ImageFormat format, ImageCleanupBuffers& buffers,
           const runtime::Services& services) {
  const int orientation = runtime::read_exif_orientation(bytes).value_or(1);
  bool parsed = false;
  if (format == runtime::ImageFormat::jpeg) {
    parsed = runtime::jpeg_without_metadata_pieces(bytes, buffers.pieces);
  } else {
    parsed = runtime::png_without_metadata(bytes, buffers.cleaned);
    buffers.pieces.assign(1, buffers.cleaned);
  }
  if (!parsed) {
    throw runtime::ImageError(runtime::ImageError::Kind::undecodable, runtime::DAMAGED_IMAGE_MESSAGE);
  }
  if (orientation != 1) {
    buffers.cleaned = services.image_tools()->upright_without_metadata(bytes, format);
    buffers.pieces.assign(1, buffers.cleaned);
  }
}

bool same_bytes(const std::vector<std::string_view>& pieces, std::string_view bytes) {
  std::size_t at = 0;
  for (const std::string_view piece : pieces) {
    if (bytes.size() - at < piece.size() || bytes.compare(at, piece.size(), piece) != 0) {
      return false;
    }
    at += piece.size();
  }
  return at == bytes.size();
}

}  // namespace

bool is_cleaned_before_copy(const fs::path& file) {
  return format_of(file).has_value();
}

std::optional<std::string> remove_image_metadata(const fs::path& file, const runtime::Services& services) {
  ImageCleanupBuffers buffers;
  return remove_image_metadata(file, buffers, services);
}

std::optional<std::string> remove_image_metadata(const fs::path& file, ImageCleanupBuffers& buffers,
                                                 const runtime::Services& services) {
  const auto format = format_of(file);
  if (!format) {
    return std::nullopt;
  }
  try {
    runtime::read_file_bytes_into(file, buffers.read);
    clean(buffers.read, *format, buffers, services);
    if (!same_bytes(buffers.pieces, buffers.read)) {
      // A kill or a power cut leaves the original or the cleaned photo,
      // never a part of either: the cleaned one is on the disk before it
      // takes the original's name. The name itself is not flushed: a lost
      // rename brings back the whole original, which the next run cleans
      // again, and nothing after it (the copy from this file, the resume
      // record, the archive move) waits for the disk either; the file
      // systems the technicians use keep such renames in the order made.
      runtime::SafeWriteOptions options;
      options.create_folders = false;
      options.flush_folder = false;
      options.remove_leftovers = false;
      const fs::path folder = file.parent_path();
      if (buffers.swept_folders.insert(folder).second) {
        runtime::remove_leftover_side_files_in(folder);
      }
      runtime::write_pieces_safely(file, buffers.pieces, options);
    }
    return std::nullopt;
  } catch (const std::exception& error) {
    return "⚠️ Nepodařilo se odstranit metadata z " + runtime::path_to_utf8(file) + ": " + error.what();
  }
}

}  // namespace tasks::kopirovat_data_na_server

#pragma once

// Metadata removal from job photos before they leave the technician's
// computer: location, camera and thumbnails stay local.

#include "runtime/task_run.h"
#include "runtime/text.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tasks::kopirovat_data_na_server {

// A .jpg, .jpeg or .png file (any letter case) loses its metadata in place,
// through runtime::write_file_safely. An upright picture keeps its bytes
// (JPEG segments, PNG chunks) and loses only the segments and chunks that
// describe it; one with an EXIF orientation is turned upright by the image
// module (see runtime::ImageTools::upright_without_metadata). A file that
// holds the picture only is not written again. Other files are not touched.
// A failure, a damaged file among them, leaves the file as it was and gives
// the warning to show, "⚠️ Nepodařilo se odstranit metadata z …".
std::optional<std::string> remove_image_metadata(const runtime::fs::path& file, const runtime::Services& services);

// Whether remove_image_metadata works on the file at all (by its extension).
bool is_cleaned_before_copy(const runtime::fs::path& file);

// The storage a folder's photos are read and cleaned in, kept from one photo
// to the next: a new buffer of some megabytes per photo costs more in page
// faults than the cleanup itself. It also remembers the folders whose
// leftover side files (of writes a kill interrupted) were swept: once per
// folder, instead of a listing of the folder at every photo.
struct ImageCleanupBuffers {
  std::string read;
  std::string cleaned;
  // What is written: pieces of `read` or `cleaned`.
  std::vector<std::string_view> pieces;
  std::set<runtime::fs::path> swept_folders;
};
std::optional<std::string> remove_image_metadata(const runtime::fs::path& file, ImageCleanupBuffers& buffers,
                                                 const runtime::Services& services);

}  // namespace tasks::kopirovat_data_na_server

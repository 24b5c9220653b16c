#pragma once

// Metadata removal from job photos before they leave the technician's
// computer: location, camera and thumbnails stay local.

#include "runtime/text.h"

#include <optional>
#include <string>

namespace tasks::kopirovat_data_na_server {

// A .jpg, .jpeg or .png file (any letter case) is turned upright by its EXIF
// orientation and written again from its pixels alone, in place, through a
// side file renamed over it. A JPEG that holds nothing but the picture is
// left as it is: it is upright already, and encoding it again would only
// cost quality each time a copy is retried. Other files are not touched.
// A failure leaves the file as it was and gives the warning to show,
// "⚠️ Nepodařilo se odstranit metadata z …".
std::optional<std::string> remove_image_metadata(const runtime::fs::path& file);

}  // namespace tasks::kopirovat_data_na_server

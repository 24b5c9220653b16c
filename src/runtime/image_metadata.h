#pragma once

// What an image file says about itself besides its pixels, read from its
// bytes without decoding: the EXIF orientation and whether a JPEG carries
// anything but the picture. Plain byte parsing, so that it needs no image
// module and can read damaged or hostile files without risk.

#include <optional>
#include <string_view>

namespace runtime {

// The EXIF orientation (1 to 8) of a JPEG (APP1 "Exif") or PNG (eXIf chunk);
// nothing when the file has none, or one that is out of range or truncated.
std::optional<int> read_exif_orientation(std::string_view file_bytes);

// The orientation tag of a TIFF structure as EXIF stores it (starting with
// "II*\0" or "MM\0*").
std::optional<int> read_tiff_orientation(std::string_view tiff);

// A JPEG that holds the picture and nothing else: before the scan only the
// JFIF APP0 marker and coding segments (tables, frame header, restart
// interval), nothing after the end-of-image marker. False for anything that
// does not parse as a JPEG.
bool jpeg_holds_only_the_picture(std::string_view file_bytes);

}  // namespace runtime

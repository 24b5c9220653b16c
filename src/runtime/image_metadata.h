#pragma once

// What an image file says about itself besides its pixels, read from its
// bytes without decoding: the EXIF orientation, whether a file carries
// anything but the picture, and the file without it. Plain byte parsing, so
// that it needs no image module and can read damaged or hostile files
// without risk.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The EXIF orientation (1 to 8) of a JPEG (APP1 "Exif") or PNG (eXIf chunk);
// nothing when the file has none, or one that is out of range or truncated.
std::optional<int> read_exif_orientation(std::string_view file_bytes);

// The orientation tag of a TIFF structure as EXIF stores it (starting with
// "II*\0" or "MM\0*").
std::optional<int> read_tiff_orientation(std::string_view tiff);

// The JPEG with what describes the picture removed and what shapes it kept,
// byte for byte: kept are the start and end markers, the JFIF APP0 header,
// ICC profile segments (APP2), the Adobe segment (APP14), tables, frame and
// scan headers, restart intervals, and each scan's entropy-coded data with
// its restart markers; EXIF and XMP (APP1), IPTC (APP13), comments, other
// APPn segments and anything after the end-of-image marker go. Nothing when
// the file is no JPEG or is damaged: a segment length past the end, no
// end-of-image marker, no frame or no scan.
std::optional<std::string> jpeg_without_metadata(std::string_view file_bytes);
// The same into `out`, whose storage is used again (a day of photos then
// allocates once); false where the above gives nothing, `out` then being
// unspecified. `out` must not hold the bytes read.
bool jpeg_without_metadata(std::string_view file_bytes, std::string& out);
// The same as the pieces of `file_bytes` it is made of, in order (adjacent
// pieces joined; an end-of-image marker the file lacks is a piece of its
// own, not in `file_bytes`): a writer then writes them without a copy of the
// photo in between.
bool jpeg_without_metadata_pieces(std::string_view file_bytes, std::vector<std::string_view>& pieces);

// A JPEG that holds the picture and nothing else: jpeg_without_metadata
// would give it back unchanged. False for anything that does not parse as a
// JPEG.
bool jpeg_holds_only_the_picture(std::string_view file_bytes);

// The ICC profile segments of a JPEG (APP2 "ICC_PROFILE"), whole and in
// file order; empty when there are none.
std::string jpeg_colour_profile_segments(std::string_view file_bytes);

// The JPEG with the given whole segments put right after its start marker,
// or after its JFIF header when that comes first.
std::string jpeg_with_segments(std::string_view jpeg, std::string_view segments);

// The quality (1 to 100) at which the IJG reference encoder would have made
// the JPEG's quantisation tables, the nearest one for tables of another
// encoder; nothing when the file has no luminance table.
std::optional<int> estimate_jpeg_quality(std::string_view file_bytes);

// The PNG without its text and metadata chunks (tEXt, zTXt, iTXt, eXIf,
// tIME), every other chunk byte for byte with its CRC, ending with IEND.
// Nothing when the file is no PNG or is damaged: IHDR not first, a chunk
// past the end, a wrong CRC, no IEND.
std::optional<std::string> png_without_metadata(std::string_view file_bytes);
bool png_without_metadata(std::string_view file_bytes, std::string& out);

}  // namespace runtime

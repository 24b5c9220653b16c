#include "runtime/image_metadata.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace runtime {

namespace {

std::uint8_t byte_at(std::string_view b, std::size_t i) {
  return static_cast<std::uint8_t>(b[i]);
}

std::uint32_t be16(std::string_view b, std::size_t i) {
  return (std::uint32_t{byte_at(b, i)} << 8) | byte_at(b, i + 1);
}

std::uint32_t be32(std::string_view b, std::size_t i) {
  return (be16(b, i) << 16) | be16(b, i + 2);
}

constexpr std::string_view EXIF_HEADER{"Exif\0\0", 6};
constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};

bool is_jpeg(std::string_view b) {
  return b.size() >= 4 && byte_at(b, 0) == 0xFF && byte_at(b, 1) == 0xD8;
}

bool is_restart_or_standalone(std::uint8_t marker) {
  return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}

bool is_frame_marker(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Frame headers, tables, scans and restart intervals, and the hierarchical
// markers: what a decoder needs.
bool is_coding_marker(std::uint8_t marker) {
  const bool frame = marker >= 0xC0 && marker <= 0xCF;  // SOFn, DHT (C4), JPG (C8), DAC (CC)
  return (frame && marker != 0xC8) || (marker >= 0xDA && marker <= 0xDF);
}

constexpr std::string_view JFIF_HEADER{"JFIF\0", 5};
constexpr std::string_view ICC_HEADER{"ICC_PROFILE\0", 12};
constexpr std::string_view ADOBE_HEADER{"Adobe", 5};

// Segments that change how the picture looks: the coding segments, the
// JFIF header (pixel aspect), the colour profile and Adobe's colour
// transform flag. Everything else (EXIF and XMP in APP1, IPTC in APP13,
// comments, thumbnails, maker blocks in other APPn) describes the picture
// or the camera and goes.
bool segment_shapes_the_picture(std::uint8_t marker, std::string_view data) {
  switch (marker) {
    case 0xE0:
      return data.substr(0, JFIF_HEADER.size()) == JFIF_HEADER;
    case 0xE2:
      return data.substr(0, ICC_HEADER.size()) == ICC_HEADER;
    case 0xEE:
      return data.substr(0, ADOBE_HEADER.size()) == ADOBE_HEADER;
    default:
      return is_coding_marker(marker);
  }
}

// Walks the segments of a JPEG. visit(marker, segment data, offset of the
// segment's marker) returns false to stop. Entropy-coded data after each
// scan header is skipped. The result is the offset just past the
// end-of-image marker, or npos when the file ends first or is malformed.
template <typename Visit>
std::size_t walk_jpeg(std::string_view b, Visit visit) {
  std::size_t pos = 2;
  const std::size_t n = b.size();
  while (pos < n) {
    if (byte_at(b, pos) != 0xFF) {
      return std::string_view::npos;
    }
    while (pos < n && byte_at(b, pos) == 0xFF) {
      ++pos;
    }
    if (pos >= n) {
      return std::string_view::npos;
    }
    const std::uint8_t marker = byte_at(b, pos++);
    if (marker == 0xD9) {
      return pos;
    }
    if (is_restart_or_standalone(marker)) {
      continue;
    }
    if (pos + 2 > n) {
      return std::string_view::npos;
    }
    const std::size_t length = be16(b, pos);
    if (length < 2 || pos + length > n) {
      return std::string_view::npos;
    }
    if (!visit(marker, b.substr(pos + 2, length - 2), pos - 2)) {
      return std::string_view::npos;
    }
    pos += length;
    if (marker == 0xDA) {
      // Entropy-coded data: a 0xFF is followed by 0x00 (a stuffed byte), a
      // restart marker, fill bytes, or the next marker.
      while (pos + 1 < n) {
        if (byte_at(b, pos) != 0xFF) {
          // Most of a photo is this data: jump to the next 0xFF.
          const void* next_ff = std::memchr(b.data() + pos, 0xFF, n - pos);
          pos = next_ff == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(next_ff) - b.data());
          continue;
        }
        const std::uint8_t next = byte_at(b, pos + 1);
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          pos += 2;
        } else if (next == 0xFF) {
          ++pos;
        } else {
          break;
        }
      }
      if (pos + 1 >= n) {
        return std::string_view::npos;
      }
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<int> read_tiff_orientation(std::string_view tiff) {
  if (tiff.size() < 8) {
    return std::nullopt;
  }
  bool little = false;
  if (tiff.substr(0, 4) == std::string_view("II*\0", 4)) {
    little = true;
  } else if (tiff.substr(0, 4) != std::string_view("MM\0*", 4)) {
    return std::nullopt;
  }
  auto u16 = [&](std::size_t i) -> std::uint32_t {
    return little ? (std::uint32_t{byte_at(tiff, i + 1)} << 8) | byte_at(tiff, i) : be16(tiff, i);
  };
  auto u32 = [&](std::size_t i) -> std::uint32_t { return little ? (u16(i + 2) << 16) | u16(i) : be32(tiff, i); };
  const std::size_t ifd = u32(4);
  if (ifd > tiff.size() || tiff.size() - ifd < 2) {
    return std::nullopt;
  }
  const std::size_t count = u16(ifd);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (entry + 12 > tiff.size()) {
      break;
    }
    if (u16(entry) != 0x0112) {
      continue;
    }
    const std::uint32_t type = u16(entry + 2);
    if (u32(entry + 4) < 1) {
      return std::nullopt;
    }
    // SHORT as the standard says; LONG from writers that get it wrong.
    std::uint32_t value = 0;
    if (type == 3) {
      value = u16(entry + 8);
    } else if (type == 4) {
      value = u32(entry + 8);
    } else {
      return std::nullopt;
    }
    if (value >= 1 && value <= 8) {
      return static_cast<int>(value);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<int> read_exif_orientation(std::string_view b) {
  if (is_jpeg(b)) {
    std::optional<int> found;
    walk_jpeg(b, [&](std::uint8_t marker, std::string_view data, std::size_t) {
      if (marker == 0xE1 && data.substr(0, EXIF_HEADER.size()) == EXIF_HEADER) {
        found = read_tiff_orientation(data.substr(EXIF_HEADER.size()));
        return false;  // the first EXIF block is the one readers use
      }
      return marker != 0xDA;
    });
    return found;
  }
  if (b.substr(0, PNG_SIGNATURE.size()) == PNG_SIGNATURE) {
    std::size_t pos = PNG_SIGNATURE.size();
    while (pos + 8 <= b.size()) {
      const std::size_t length = be32(b, pos);
      const std::string_view type = b.substr(pos + 4, 4);
      if (length > b.size() - pos - 8) {
        return std::nullopt;
      }
      std::string_view data = b.substr(pos + 8, length);
      if (type == "eXIf") {
        if (data.substr(0, EXIF_HEADER.size()) == EXIF_HEADER) {
          data.remove_prefix(EXIF_HEADER.size());
        }
        return read_tiff_orientation(data);
      }
      if (type == "IEND") {
        return std::nullopt;
      }
      pos += 8 + length + 4;
    }
  }
  return std::nullopt;
}

std::optional<std::string> jpeg_without_metadata(std::string_view b) {
  std::string out;
  if (!jpeg_without_metadata(b, out)) {
    return std::nullopt;
  }
  return out;
}

bool jpeg_without_metadata(std::string_view b, std::string& out) {
  std::vector<std::string_view> pieces;
  if (!jpeg_without_metadata_pieces(b, pieces)) {
    return false;
  }
  out.clear();
  out.reserve(b.size());
  for (const std::string_view piece : pieces) {
    out.append(piece);
  }
  return true;
}

bool jpeg_without_metadata_pieces(std::string_view b, std::vector<std::string_view>& pieces) {
  pieces.clear();
  if (!is_jpeg(b)) {
    return false;
  }
  struct Span {
    std::size_t start;
    bool keep;
  };
  std::vector<Span> spans;
  bool frame = false;
  bool scan = false;
  const std::size_t end = walk_jpeg(b, [&](std::uint8_t marker, std::string_view data, std::size_t start) {
    frame = frame || is_frame_marker(marker);
    scan = scan || marker == 0xDA;
    spans.push_back({start, segment_shapes_the_picture(marker, data)});
    return true;
  });
  if (end == std::string_view::npos || !frame || !scan) {
    return false;
  }
  // A segment reaches to the next one: a scan's entropy-coded data and its
  // restart markers travel with its header, and the last one ends with the
  // end-of-image marker. What follows that marker (appended videos, second
  // pictures, trailers) is not part of the picture.
  std::size_t run_from = 0;
  std::size_t run_to = 2;  // the start-of-image marker
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (!spans[i].keep) {
      continue;
    }
    const std::size_t stop = i + 1 < spans.size() ? spans[i + 1].start : end;
    if (spans[i].start != run_to) {
      pieces.push_back(b.substr(run_from, run_to - run_from));
      run_from = spans[i].start;
    }
    run_to = stop;
  }
  pieces.push_back(b.substr(run_from, run_to - run_from));
  if (!spans.back().keep) {
    static constexpr std::string_view END_OF_IMAGE("\xFF\xD9", 2);
    pieces.push_back(END_OF_IMAGE);
  }
  return true;
}

std::string jpeg_colour_profile_segments(std::string_view b) {
  std::string out;
  if (!is_jpeg(b)) {
    return out;
  }
  walk_jpeg(b, [&](std::uint8_t marker, std::string_view data, std::size_t start) {
    if (marker == 0xE2 && data.substr(0, ICC_HEADER.size()) == ICC_HEADER) {
      out.append(b.substr(start, data.size() + 4));
    }
    return marker != 0xDA;
  });
  return out;
}

std::string jpeg_with_segments(std::string_view jpeg, std::string_view segments) {
  std::size_t at = 2;
  if (is_jpeg(jpeg)) {
    walk_jpeg(jpeg, [&](std::uint8_t marker, std::string_view data, std::size_t start) {
      if (marker == 0xE0 && data.substr(0, JFIF_HEADER.size()) == JFIF_HEADER) {
        at = start + data.size() + 4;
      }
      return false;
    });
  }
  std::string out;
  out.reserve(jpeg.size() + segments.size());
  out.append(jpeg.substr(0, at));
  out.append(segments);
  out.append(jpeg.substr(at));
  return out;
}

namespace {

// The quantisation tables of the IJG reference encoder at quality 50, in
// the zigzag order a DQT segment stores them.
constexpr std::array<int, 64> ZIGZAG{0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                     12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                     35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                     58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
constexpr std::array<int, 64> LUMINANCE{16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> CHROMINANCE{17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                          24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

int scaled_entry(int base, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  const int value = (base * scale + 50) / 100;
  return value < 1 ? 1 : (value > 255 ? 255 : value);
}

}  // namespace

std::optional<int> estimate_jpeg_quality(std::string_view b) {
  if (!is_jpeg(b)) {
    return std::nullopt;
  }
  std::array<std::optional<std::array<int, 64>>, 2> tables;
  walk_jpeg(b, [&](std::uint8_t marker, std::string_view data, std::size_t) {
    if (marker == 0xDB) {
      std::size_t pos = 0;
      while (pos < data.size()) {
        const std::uint8_t head = byte_at(data, pos++);
        const std::size_t width = (head >> 4) == 0 ? 1 : 2;
        if (data.size() - pos < 64 * width) {
          break;
        }
        std::array<int, 64> table{};
        for (std::size_t k = 0; k < 64; ++k) {
          table[k] = width == 1 ? byte_at(data, pos + k) : static_cast<int>(be16(data, pos + 2 * k));
        }
        pos += 64 * width;
        if ((head & 0x0F) < 2) {
          tables[head & 0x0F] = table;
        }
      }
    }
    return marker != 0xDA;
  });
  if (!tables[0]) {
    return std::nullopt;
  }
  int best_quality = 0;
  long best_distance = std::numeric_limits<long>::max();
  for (int quality = 1; quality <= 100; ++quality) {
    long distance = 0;
    for (std::size_t k = 0; k < 64; ++k) {
      const auto natural = static_cast<std::size_t>(ZIGZAG[k]);
      distance += std::abs((*tables[0])[k] - scaled_entry(LUMINANCE[natural], quality));
      if (tables[1]) {
        distance += std::abs((*tables[1])[k] - scaled_entry(CHROMINANCE[natural], quality));
      }
    }
    // Ties go to the higher quality: re-encoding should not lose more.
    if (distance <= best_distance) {
      best_distance = distance;
      best_quality = quality;
    }
  }
  return best_quality;
}

namespace {

std::uint32_t png_crc(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      }
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc = table[(crc ^ static_cast<std::uint8_t>(c)) & 0xFFu] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

bool is_png_metadata_chunk(std::string_view type) {
  return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "eXIf" || type == "tIME";
}

}  // namespace

std::optional<std::string> png_without_metadata(std::string_view b) {
  std::string out;
  if (!png_without_metadata(b, out)) {
    return std::nullopt;
  }
  return out;
}

bool png_without_metadata(std::string_view b, std::string& out) {
  if (b.substr(0, PNG_SIGNATURE.size()) != PNG_SIGNATURE) {
    return false;
  }
  out.assign(PNG_SIGNATURE);
  out.reserve(b.size());
  std::size_t pos = PNG_SIGNATURE.size();
  bool first = true;
  while (b.size() - pos >= 12) {
    const std::size_t length = be32(b, pos);
    if (length > b.size() - pos - 12) {
      return false;
    }
    const std::string_view type = b.substr(pos + 4, 4);
    if ((first && type != "IHDR") || png_crc(b.substr(pos + 4, 4 + length)) != be32(b, pos + 8 + length)) {
      return false;
    }
    first = false;
    if (!is_png_metadata_chunk(type)) {
      out.append(b.substr(pos, 12 + length));
    }
    pos += 12 + length;
    if (type == "IEND") {
      return true;  // what follows the end chunk is not part of the picture
    }
  }
  return false;
}

bool jpeg_holds_only_the_picture(std::string_view b) {
  const auto stripped = jpeg_without_metadata(b);
  return stripped && *stripped == b;
}

}  // namespace runtime

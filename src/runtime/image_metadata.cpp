#include "runtime/image_metadata.h"

#include <cstddef>
#include <cstdint>

namespace runtime {

namespace {

std::uint8_t byte_at(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

std::uint32_t be16(std::string_view b, std::size_t i) {
  return (std::uint32_t{byte_at(b, i)} << 8) | byte_at(b, i + 1);
}

std::uint32_t be32(std::string_view b, std::size_t i) { return (be16(b, i) << 16) | be16(b, i + 2); }

constexpr std::string_view EXIF_HEADER{"Exif\0\0", 6};
constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};

bool is_jpeg(std::string_view b) { return b.size() >= 4 && byte_at(b, 0) == 0xFF && byte_at(b, 1) == 0xD8; }

bool is_restart_or_standalone(std::uint8_t marker) { return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01; }

// Frame headers, tables and restart intervals: what a decoder needs.
bool is_coding_marker(std::uint8_t marker) {
  const bool frame = marker >= 0xC0 && marker <= 0xCF;  // SOFn, DHT (C4), JPG (C8), DAC (CC)
  return (frame && marker != 0xC8) || marker == 0xDB || marker == 0xDD || marker == 0xDA || marker == 0xDC;
}

// Walks the segments of a JPEG. visit(marker, segment data) returns false to
// stop. Entropy-coded data after each scan header is skipped. The result is
// the offset just past the end-of-image marker, or npos when the file ends
// first or is malformed.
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
    if (!visit(marker, b.substr(pos + 2, length - 2))) {
      return std::string_view::npos;
    }
    pos += length;
    if (marker == 0xDA) {
      // Entropy-coded data: a 0xFF is followed by 0x00 (a stuffed byte), a
      // restart marker, fill bytes, or the next marker.
      while (pos + 1 < n) {
        if (byte_at(b, pos) != 0xFF) {
          ++pos;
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
  auto u32 = [&](std::size_t i) -> std::uint32_t {
    return little ? (u16(i + 2) << 16) | u16(i) : be32(tiff, i);
  };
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
    walk_jpeg(b, [&](std::uint8_t marker, std::string_view data) {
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

bool jpeg_holds_only_the_picture(std::string_view b) {
  if (!is_jpeg(b)) {
    return false;
  }
  bool clean = true;
  const std::size_t end = walk_jpeg(b, [&](std::uint8_t marker, std::string_view data) {
    if (marker == 0xE0 && data.substr(0, 5) == std::string_view("JFIF\0", 5)) {
      return true;
    }
    if (!is_coding_marker(marker)) {
      clean = false;
      return false;
    }
    return true;
  });
  return clean && end == b.size();
}

}  // namespace runtime

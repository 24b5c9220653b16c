#pragma once

// Small images made by the tests, and the metadata the tests write into them
// by hand: EXIF orientation blocks in JPEG APP1 segments and PNG chunks.

#include "runtime/image_tools.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace test_images {

struct Bgr {
  int b = 0, g = 0, r = 0;
};

inline constexpr Bgr RED{0, 0, 255};
inline constexpr Bgr GREEN{0, 255, 0};
inline constexpr Bgr BLUE{255, 0, 0};
inline constexpr Bgr WHITE{255, 255, 255};

// An 8-bit BGR image of four flat cells, each cell_w × cell_h:
// top-left, top-right, bottom-left, bottom-right.
inline runtime::Image quadrants(int cell_w, int cell_h, const std::array<Bgr, 4>& cells) {
  runtime::Image image;
  image.width = 2 * cell_w;
  image.height = 2 * cell_h;
  image.channels = 3;
  image.pixels.resize(image.bytes_per_row() * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Bgr c = cells[static_cast<std::size_t>((y >= cell_h ? 2 : 0) + (x >= cell_w ? 1 : 0))];
      std::uint8_t* p =
          image.pixels.data() + image.bytes_per_row() * static_cast<std::size_t>(y) + 3 * static_cast<std::size_t>(x);
      p[0] = static_cast<std::uint8_t>(c.b);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.r);
    }
  }
  return image;
}

// The first three channels of an 8-bit or 16-bit pixel, scaled to 8 bits.
inline Bgr pixel(const runtime::Image& image, int x, int y) {
  const std::size_t bytes = static_cast<std::size_t>(image.bit_depth / 8);
  const std::uint8_t* p = image.pixels.data() + image.bytes_per_row() * static_cast<std::size_t>(y) +
                          static_cast<std::size_t>(x) * static_cast<std::size_t>(image.channels) * bytes;
  auto sample = [&](int channel) {
    const int c = image.channels == 1 ? 0 : channel;
    if (bytes == 2) {
      std::uint16_t v = 0;
      std::memcpy(&v, p + 2 * c, 2);
      return v / 257;
    }
    return int{p[c]};
  };
  return {sample(0), sample(1), sample(2)};
}

inline bool near(const Bgr& a, const Bgr& b, int tolerance) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance;
}

// A TIFF structure with one IFD entry: the orientation tag (0x0112) of the
// given type (3 SHORT, 4 LONG) and value.
inline std::string tiff_orientation(std::uint32_t value, bool big_endian = false, int type = 3) {
  std::string t;
  auto put16 = [&](std::uint32_t v) {
    if (big_endian) {
      t += static_cast<char>((v >> 8) & 0xFF);
      t += static_cast<char>(v & 0xFF);
    } else {
      t += static_cast<char>(v & 0xFF);
      t += static_cast<char>((v >> 8) & 0xFF);
    }
  };
  auto put32 = [&](std::uint32_t v) {
    if (big_endian) {
      put16(v >> 16);
      put16(v & 0xFFFF);
    } else {
      put16(v & 0xFFFF);
      put16(v >> 16);
    }
  };
  t += big_endian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
  put32(8);  // IFD0 right after the header
  put16(1);  // one entry
  put16(0x0112);
  put16(static_cast<std::uint32_t>(type));
  put32(1);
  if (type == 3) {
    put16(value);
    put16(0);
  } else {
    put32(value);
  }
  put32(0);  // no next IFD
  return t;
}

// A JPEG segment: marker, big-endian length, data.
inline std::string jpeg_segment(std::uint8_t marker, std::string_view data) {
  const std::size_t length = data.size() + 2;
  std::string s;
  s += '\xFF';
  s += static_cast<char>(marker);
  s += static_cast<char>((length >> 8) & 0xFF);
  s += static_cast<char>(length & 0xFF);
  s += data;
  return s;
}

// The JPEG with the segment inserted right after its start-of-image marker.
inline std::string insert_after_soi(const std::string& jpeg, const std::string& segment) {
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

inline std::string exif_app1(const std::string& tiff) {
  return jpeg_segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

inline std::string with_jpeg_orientation(const std::string& jpeg, std::uint32_t orientation, bool big_endian = false) {
  return insert_after_soi(jpeg, exif_app1(tiff_orientation(orientation, big_endian)));
}

inline std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) {
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return crc ^ 0xFFFFFFFFu;
}

inline std::string png_chunk(std::string_view type, std::string_view data) {
  auto be32 = [](std::uint32_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
    return s;
  };
  const std::string body = std::string(type) + std::string(data);
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32(body));
}

// The PNG with the chunk inserted before its first IDAT chunk.
inline std::string insert_before_idat(const std::string& png, const std::string& chunk) {
  const std::size_t idat = png.find("IDAT");
  return png.substr(0, idat - 4) + chunk + png.substr(idat - 4);
}

// Deterministic noise, so that a cut-out has exactly one place where it fits.
inline runtime::Image noise(int width, int height, std::uint32_t seed, int channels = 3) {
  runtime::Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.resize(image.bytes_per_row() * static_cast<std::size_t>(height));
  std::uint32_t state = seed;
  for (auto& p : image.pixels) {
    state = state * 1664525u + 1013904223u;
    p = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

inline runtime::Image crop(const runtime::Image& image, int left, int top, int width, int height) {
  runtime::Image out;
  out.width = width;
  out.height = height;
  out.channels = image.channels;
  out.bit_depth = image.bit_depth;
  const std::size_t px = static_cast<std::size_t>(image.channels * image.bit_depth / 8);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = image.pixels.data() + image.bytes_per_row() * static_cast<std::size_t>(top + y) +
                              px * static_cast<std::size_t>(left);
    out.pixels.insert(out.pixels.end(), row, row + px * static_cast<std::size_t>(width));
  }
  return out;
}

}  // namespace test_images

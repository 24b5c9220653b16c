// The JPEG turn. Rearranging the compressed blocks keeps every coefficient,
// so the picture loses nothing (block_turn.cpp); it only works when no
// partial block would have to move to the top or left edge. Decoding and
// encoding again is the fallback for those sizes.

#include "platform/platform.h"
#include "runtime/image_metadata.h"
#include "runtime/image_tools.h"
#include "vision/turn.h"

#include <turbojpeg.h>

#include <climits>
#include <memory>

namespace vision {

namespace {

using runtime::ImageError;

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct BufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using Buffer = std::unique_ptr<unsigned char, BufferFree>;

[[noreturn]] void fail(tjhandle handle, const char* what) {
  throw ImageError(ImageError::Kind::undecodable,
                   std::string("Chyba knihovny libjpeg-turbo (") + what + "): " + tjGetErrorStr2(handle));
}

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

struct Header {
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colour_space = 0;
};

// Which edges a turn moves to the top or left, where a partial block cannot go.
bool turns_without_loss(const Header& h, int orientation) {
  const bool whole_columns = h.width % tjMCUWidth[h.subsampling] == 0;
  const bool whole_rows = h.height % tjMCUHeight[h.subsampling] == 0;
  switch (orientation) {
    case 2:
    case 8:
      return whole_columns;
    case 4:
    case 6:
      return whole_rows;
    case 3:
    case 7:
      return whole_columns && whole_rows;
    default:
      return true;  // the transpose keeps the partial blocks at the right and bottom
  }
}

// Rows and columns swap under orientations 5 to 8; the chroma resolution
// stays with its axis of the picture.
int subsampling_after(int subsampling, int orientation) {
  if (orientation < 5) {
    return subsampling;
  }
  switch (subsampling) {
    case TJSAMP_422:
      return TJSAMP_440;
    case TJSAMP_440:
      return TJSAMP_422;
    case TJSAMP_411:
      return TJSAMP_420;  // no 1×4 form to swap it to; the same number of chroma samples
    default:
      return subsampling;
  }
}

std::string turn_by_encoding_again(tjhandle handle, std::string_view jpeg, const Header& h, int orientation) {
  int pixel_format = TJPF_RGB;
  int channels = 3;
  if (h.colour_space == TJCS_GRAY) {
    pixel_format = TJPF_GRAY;
    channels = 1;
  } else if (h.colour_space == TJCS_CMYK || h.colour_space == TJCS_YCCK) {
    pixel_format = TJPF_CMYK;
    channels = 4;
  }
  cv::Mat stored(h.height, h.width, CV_8UC(channels));
  if (tjDecompress2(handle, bytes_of(jpeg), static_cast<unsigned long>(jpeg.size()), stored.data, h.width,
                    static_cast<int>(stored.step), h.height, pixel_format, TJFLAG_ACCURATEDCT) != 0) {
    fail(handle, "dekódování");
  }
  cv::Mat upright = turned_upright(stored, orientation);
  if (!upright.isContinuous()) {
    upright = upright.clone();
  }
  const int quality = runtime::estimate_jpeg_quality(jpeg).value_or(95);
  const int subsampling = h.colour_space == TJCS_GRAY ? TJSAMP_GRAY : subsampling_after(h.subsampling, orientation);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  if (tjCompress2(handle, upright.data, upright.cols, static_cast<int>(upright.step), upright.rows, pixel_format, &out,
                  &out_size, subsampling, quality, TJFLAG_ACCURATEDCT) != 0) {
    tjFree(out);
    fail(handle, "kódování");
  }
  const Buffer owned(out);
  return std::string(reinterpret_cast<const char*>(out), out_size);
}

}  // namespace

std::string turned_jpeg(std::string_view picture_only, int orientation) {
  // Both ways hold the whole picture in large blocks (a 12-megapixel photo's
  // coefficients alone are some 24 MB in and as much out), freed at the end
  // of each photo. Taking them in fresh pages for every photo of a day cost
  // nearly half of each turn; kept, the next photo reuses them.
  static const bool reuse = (platform::keep_freed_memory_for_reuse(std::size_t{256} << 20), true);
  (void)reuse;
  if (picture_only.size() > static_cast<std::size_t>(ULONG_MAX >> 1)) {
    throw ImageError(ImageError::Kind::undecodable, "Soubor je na obrázek příliš velký.");
  }
  const Handle handle(tjInitTransform());
  if (!handle) {
    throw ImageError(ImageError::Kind::unavailable,
                     std::string("Chyba knihovny libjpeg-turbo: ") + tjGetErrorStr2(nullptr));
  }
  Header h;
  if (tjDecompressHeader3(handle.get(), bytes_of(picture_only), static_cast<unsigned long>(picture_only.size()),
                          &h.width, &h.height, &h.subsampling, &h.colour_space) != 0) {
    fail(handle.get(), "hlavička");
  }
  std::string turned;
  if (turns_without_loss(h, orientation)) {
    try {
      turned = turned_by_blocks(picture_only, orientation);
    } catch (const ImageError&) {
      // The library has the last word on what it can turn exactly; the
      // encoder below reports a picture that is really broken.
    }
  }
  if (turned.empty()) {
    turned = turn_by_encoding_again(handle.get(), picture_only, h, orientation);
  }
  // Neither way copies a segment; the colour profile is the one the
  // picture needs to look the same.
  return runtime::jpeg_with_segments(turned, runtime::jpeg_colour_profile_segments(picture_only));
}

}  // namespace vision

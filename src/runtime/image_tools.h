#pragma once

// Image decoding, encoding and template matching. The copy task rewrites job
// photos upright and without metadata; the VPN task looks for its image
// assets in screenshots.
//
// The implementation sits in a module loaded on first use (tarvo-vision
// beside the executable): the image library's codecs add about 50 ms to the
// start of every process that links them, and every task and the launcher
// start through the same executable. This header therefore uses standard
// types only.
//
// All images travel in memory, so paths with any characters are the
// caller's business (read_file_bytes, write_file_safely).

#include "runtime/errors.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// Pixels in rows from top to bottom without padding, channels interleaved in
// the order blue, green, red (and alpha); 16-bit samples in the machine's
// byte order.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;   // 1 grey, 3 BGR, 4 BGRA
  int bit_depth = 8;  // 8 or 16
  std::vector<std::uint8_t> pixels;

  std::size_t bytes_per_row() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
           static_cast<std::size_t>(bit_depth / 8);
  }
  bool empty() const { return width <= 0 || height <= 0; }
};

enum class ImageFormat { jpeg, png };

enum class ImageDecodeMode {
  // 8-bit BGR whatever the file holds: what template matching wants (a
  // 16-bit or grey asset compares like any other).
  colour,
  // Channels and bit depth as stored, as far as the codec keeps them: grey,
  // BGR or BGRA, 8 or 16 bits (palette images come out as BGR or BGRA).
  stored,
};

// The best place of a template in a larger image.
struct TemplateMatch {
  int left = 0;
  int top = 0;
  int width = 0;  // of the template
  int height = 0;
  // Centre of the matched area (left + width / 2, top + height / 2).
  int centre_x = 0;
  int centre_y = 0;
  // Normalised correlation coefficient of that place, up to 1.0.
  double confidence = 0.0;
};

class ImageError : public UserError {
 public:
  enum class Kind {
    unavailable,  // the image module could not be loaded
    undecodable,  // not an image the codecs know, or damaged
    invalid,      // an Image that does not describe its pixels, or an encoder failure
  };

  ImageError(Kind kind, const std::string& message);
  ~ImageError() override;

  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The message of an ImageError for a file whose structure is broken (cut
// off, lengths or checksums that do not fit), found before any decoding.
inline constexpr const char* DAMAGED_IMAGE_MESSAGE = "Obrázek nelze dekódovat (poškozený nebo neúplný soubor).";

// Stateless; an instance may be used from one thread at a time.
class ImageTools {
 public:
  ImageTools() = default;
  virtual ~ImageTools();
  ImageTools(const ImageTools&) = delete;
  ImageTools& operator=(const ImageTools&) = delete;

  // A JPEG, PNG (or other format the codecs know) from its file bytes, turned
  // upright by its EXIF orientation (JPEG APP1 or PNG eXIf).
  virtual Image decode(std::string_view file_bytes, ImageDecodeMode mode) = 0;

  // File bytes without any metadata. JPEG has no alpha and 8 bits only:
  // alpha is dropped and 16-bit samples are scaled down.
  virtual std::string encode(const Image& image, ImageFormat format, int jpeg_quality = 95) = 0;

  // The picture of an image file upright by its EXIF orientation, without
  // EXIF, text chunks or thumbnails.
  //
  // JPEG: without an orientation to apply, jpeg_without_metadata of the
  // file. Otherwise turned without loss (the compressed blocks rearranged)
  // when the picture's size is a whole number of blocks along the edges the
  // turn moves; when it is not, decoded, turned and encoded again at the
  // quality its quantisation tables suggest (95 when they suggest none) with
  // its chroma subsampling, along the turned axes. The ICC profile stays.
  //
  // PNG: written again from its pixels alone; size, channels and bit depth
  // stay as decode(stored) gives them.
  virtual std::string upright_without_metadata(std::string_view file_bytes, ImageFormat format) = 0;

  // Where the template fits best (normalised correlation coefficient, both
  // compared as 8-bit colour), or nothing when the best score is below
  // min_confidence or the template does not fit into the image.
  virtual std::optional<TemplateMatch> find_template(const Image& haystack, const Image& needle,
                                                     double min_confidence) = 0;
};

using ImageToolsFactory = std::function<std::unique_ptr<ImageTools>()>;

// Tools from the image module (loaded on the first call, kept loaded for the
// life of the process); a test gives its own through Services. Throws
// ImageError of kind unavailable when the module is missing or broken.
std::unique_ptr<ImageTools> make_image_tools();

// The file make_image_tools loads: beside the running executable.
std::filesystem::path image_module_path();

// Name of the factory function the module exports with C linkage; the suffix
// changes whenever the interface above changes, so an old module beside a new
// executable fails to load instead of misbehaving.
inline constexpr const char* IMAGE_MODULE_FACTORY_SYMBOL = "tarvo_vision_create_image_tools_v2";
using ImageModuleFactoryFunction = ImageTools* (*)();

}  // namespace runtime

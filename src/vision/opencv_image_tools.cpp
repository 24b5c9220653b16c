/*
 * Carries out the image operations of runtime::ImageTools with OpenCV matrices as the working
 * form. Decoding runs from bytes through a matrix of a supported form, turned upright, to an Image
 * with its own pixels; encoding goes back through a view that borrows the Image's pixels. JPEG
 * metadata removal takes a separate path that leaves the matrices out here and hands any turn to
 * turned_jpeg. Exceptions from OpenCV's decoding, encoding and matching calls become ImageError.
 * The tool object keeps no state between calls.
 */
#include "vision/opencv_image_tools.h"

#include "runtime/image_metadata.h"
#include "vision/turn.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace vision {

namespace {

using runtime::Image;
using runtime::ImageDecodeMode;
using runtime::ImageError;
using runtime::ImageFormat;

// The library's own warnings go to standard error, which the launcher shows
// as the task's errors; the caller reports failures in its own words.
void quiet_library() {
  // The log level holds for the whole process, so it is set once however many tool objects are
  // made, also when threads make them at the same time.
  static std::once_flag once;
  std::call_once(once, [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT); });
}

// Uses the short error text alone, without the source position that what() adds. The caller picks
// the kind: undecodable for input bytes, invalid for encoding and matching.
[[noreturn]] void rethrow_library_error(const cv::Exception& error, ImageError::Kind kind) {
  throw ImageError(kind, "Chyba knihovny OpenCV: " + error.err);
}

// 8 or 16 bits, 1, 3 or 4 channels: what Image can carry. Codecs for
// floating-point formats give other depths; those are brought to 8 bits.
cv::Mat carried_form(const cv::Mat& decoded) {
  cv::Mat m = decoded;
  if (m.depth() == CV_32F || m.depth() == CV_64F) {
    // Floating-point samples are taken as 0 to 1: 0.2 becomes 51, and anything above 1 saturates
    // at 255.
    m.convertTo(m, CV_8U, 255.0);
  } else if (m.depth() != CV_8U && m.depth() != CV_16U) {
    // The remaining depths are converted without scaling, so values saturate: -5 becomes 0 and 300
    // becomes 255.
    m.convertTo(m, CV_8U);
  }
  // Of two channels the first is kept as grey and the second is dropped, since Image has no
  // two-channel form.
  if (m.channels() == 2) {
    cv::Mat grey;
    cv::extractChannel(m, grey, 0);
    m = grey;
  }
  return m;
}

cv::Mat decode_mat(std::string_view bytes, ImageDecodeMode mode) {
  if (bytes.empty()) {
    throw ImageError(ImageError::Kind::undecodable, "Soubor je prázdný, není to obrázek.");
  }
  // The buffer is described as a matrix of one row, whose column count is an int; a larger size
  // would overflow the cast below.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    throw ImageError(ImageError::Kind::undecodable, "Soubor je na obrázek příliš velký.");
  }
  // imdecode only reads the buffer.
  const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char*>(bytes.data()));
  // The orientation is applied below for every format and mode alike, so the
  // codec's own handling (JPEG only, and not with IMREAD_UNCHANGED) is off.
  const int flags =
      mode == ImageDecodeMode::colour ? (cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION) : cv::IMREAD_UNCHANGED;
  cv::Mat decoded;
  try {
    decoded = cv::imdecode(buffer, flags);
  } catch (const cv::Exception& error) {
    rethrow_library_error(error, ImageError::Kind::undecodable);
  }
  // Unrecognised data usually gives an empty matrix and no exception, so both outcomes have to be
  // checked.
  if (decoded.empty()) {
    throw ImageError(ImageError::Kind::undecodable, "Obrázek nelze dekódovat (neznámý formát nebo poškozený soubor).");
  }
  // The orientation comes from the file bytes, because the matrix does not carry it; a file
  // without one counts as 1 and stays as stored.
  return turned_upright(carried_form(decoded), runtime::read_exif_orientation(bytes).value_or(1));
}

Image to_image(const cv::Mat& m) {
  Image image;
  image.width = m.cols;
  image.height = m.rows;
  image.channels = m.channels();
  image.bit_depth = m.depth() == CV_16U ? 16 : 8;
  const std::size_t row = image.bytes_per_row();
  image.pixels.resize(row * static_cast<std::size_t>(m.rows));
  // Copied row by row because a matrix may have padding between its rows, while Image holds them
  // back to back. The channel order stays OpenCV's: blue, green, red.
  for (int y = 0; y < m.rows; ++y) {
    std::memcpy(image.pixels.data() + row * static_cast<std::size_t>(y), m.ptr(y), row);
  }
  return image;
}

// A header over the caller's pixels; nothing here writes through it.
cv::Mat view_of(const Image& image) {
  const bool shape_ok = image.width > 0 && image.height > 0 &&
                        (image.channels == 1 || image.channels == 3 || image.channels == 4) &&
                        (image.bit_depth == 8 || image.bit_depth == 16);
  // The exact size match keeps OpenCV from reading past the pixel vector. The returned matrix owns
  // nothing, so the image must outlive it.
  if (!shape_ok || image.pixels.size() != image.bytes_per_row() * static_cast<std::size_t>(image.height)) {
    throw ImageError(ImageError::Kind::invalid, "Obrázek nemá platné rozměry nebo data pixelů.");
  }
  const int type = CV_MAKETYPE(image.bit_depth == 16 ? CV_16U : CV_8U, image.channels);
  return cv::Mat(image.height, image.width, type, const_cast<std::uint8_t*>(image.pixels.data()),
                 image.bytes_per_row());
}

cv::Mat as_bgr8(const cv::Mat& m) {
  cv::Mat out = m;
  if (out.depth() == CV_16U) {
    // 65535 / 257 is 255, so the full 16-bit range maps onto the full 8-bit one; 32896 becomes
    // 128. A change of type allocates new pixels, which leaves the caller's image untouched.
    out.convertTo(out, CV_8U, 1.0 / 257.0);
  }
  if (out.channels() == 1) {
    cv::cvtColor(out, out, cv::COLOR_GRAY2BGR);
  } else if (out.channels() == 4) {
    // Alpha is dropped, not blended: a transparent pixel keeps its stored colour.
    cv::cvtColor(out, out, cv::COLOR_BGRA2BGR);
  }
  return out;
}

// JPEG gets 8 bits and no alpha, with grey staying one channel; PNG takes the matrix as it is, 16
// bits and alpha included. The quality matters for JPEG only and is clamped, so 0 becomes 1 and
// 150 becomes 100.
std::string encode_mat(const cv::Mat& m, ImageFormat format, int jpeg_quality) {
  std::vector<uchar> out;
  bool ok = false;
  try {
    if (format == ImageFormat::jpeg) {
      cv::Mat eight = m;
      if (eight.depth() == CV_16U) {
        eight.convertTo(eight, CV_8U, 1.0 / 257.0);
      }
      if (eight.channels() == 4) {
        cv::cvtColor(eight, eight, cv::COLOR_BGRA2BGR);
      }
      ok = cv::imencode(".jpg", eight, out, {cv::IMWRITE_JPEG_QUALITY, std::clamp(jpeg_quality, 1, 100)});
    } else {
      // zlib's usual level: the library's default favours speed over size.
      ok = cv::imencode(".png", m, out, {cv::IMWRITE_PNG_COMPRESSION, 6});
    }
  } catch (const cv::Exception& error) {
    rethrow_library_error(error, ImageError::Kind::invalid);
  }
  if (!ok || out.empty()) {
    throw ImageError(ImageError::Kind::invalid, "Obrázek se nepodařilo zakódovat.");
  }
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

class OpenCvImageTools final : public runtime::ImageTools {
 public:
  OpenCvImageTools() { quiet_library(); }

  Image decode(std::string_view file_bytes, ImageDecodeMode mode) override {
    return to_image(decode_mat(file_bytes, mode));
  }

  std::string encode(const Image& image, ImageFormat format, int jpeg_quality) override {
    return encode_mat(view_of(image), format, jpeg_quality);
  }

  std::string upright_without_metadata(std::string_view file_bytes, ImageFormat format) override {
    if (format == ImageFormat::png) {
      // The stored mode keeps depth and alpha, and encoding from pixels alone leaves the old
      // metadata behind. The 95 has no effect on a PNG.
      return encode_mat(decode_mat(file_bytes, ImageDecodeMode::stored), format, 95);
    }
    const auto picture = runtime::jpeg_without_metadata(file_bytes);
    if (!picture) {
      throw ImageError(ImageError::Kind::undecodable, runtime::DAMAGED_IMAGE_MESSAGE);
    }
    // Read from the original bytes, since the stripped picture no longer tells its orientation.
    // With orientation 1 the stripped bytes are returned without being encoded again.
    const int orientation = runtime::read_exif_orientation(file_bytes).value_or(1);
    return orientation == 1 ? *picture : turned_jpeg(*picture, orientation);
  }

  std::optional<runtime::TemplateMatch> find_template(const Image& haystack, const Image& needle,
                                                      double min_confidence) override {
    // Both pictures get the same type, which matchTemplate requires, so a grey or 16-bit needle
    // can be sought in a colour picture.
    const cv::Mat image = as_bgr8(view_of(haystack));
    const cv::Mat templ = as_bgr8(view_of(needle));
    // A needle larger than the picture in either direction has no position to be tried at, and
    // matchTemplate would reject it.
    if (templ.cols > image.cols || templ.rows > image.rows) {
      return std::nullopt;
    }
    cv::Mat scores;
    try {
      cv::matchTemplate(image, templ, scores, cv::TM_CCOEFF_NORMED);
    } catch (const cv::Exception& error) {
      rethrow_library_error(error, ImageError::Kind::invalid);
    }
    // Flat areas can give NaN; they are no match.
    cv::patchNaNs(scores, -1.0);
    double best = 0.0;
    cv::Point at;
    // Each score belongs to the needle's top left corner: a 20×10 needle in a 100×80 picture gives
    // 81×71 scores. The position of the highest one is thus the match's left and top.
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
    // A score equal to the limit counts as a match. Written as a negation, the test also gives no
    // match when min_confidence is NaN.
    if (!(best >= min_confidence)) {
      return std::nullopt;
    }
    runtime::TemplateMatch match;
    match.left = at.x;
    match.top = at.y;
    match.width = templ.cols;
    match.height = templ.rows;
    // Whole-number division rounds down: left 10 and width 5 give a centre of 12.
    match.centre_x = at.x + templ.cols / 2;
    match.centre_y = at.y + templ.rows / 2;
    match.confidence = best;
    return match;
  }
};

}  // namespace

// The EXIF orientations as the standard numbers them: 2 mirrored, 3 upside
// down, 4 mirrored upside down, 5 to 8 the same with rows and columns
// swapped.
cv::Mat turned_upright(const cv::Mat& stored, int orientation) {
  cv::Mat out;
  switch (orientation) {
    case 2:
      cv::flip(stored, out, 1);
      return out;
    case 3:
      cv::rotate(stored, out, cv::ROTATE_180);
      return out;
    case 4:
      cv::flip(stored, out, 0);
      return out;
    case 5:
      cv::transpose(stored, out);
      return out;
    case 6:
      cv::rotate(stored, out, cv::ROTATE_90_CLOCKWISE);
      return out;
    // Transposing and then flipping both axes mirrors along the other diagonal: rows 1 2 3 and 4 5
    // 6 become 6 3, 5 2 and 4 1.
    case 7: {
      cv::Mat swapped;
      cv::transpose(stored, swapped);
      cv::flip(swapped, out, -1);
      return out;
    }
    case 8:
      cv::rotate(stored, out, cv::ROTATE_90_COUNTERCLOCKWISE);
      return out;
    default:
      // Orientation 1 and values outside 2 to 8 return a matrix that shares its pixels with the
      // input, whereas the turns above write to a new one.
      return stored;
  }
}

// The caller owns the result. Making it also silences OpenCV's logging for the whole process.
std::unique_ptr<runtime::ImageTools> make_opencv_image_tools() {
  return std::make_unique<OpenCvImageTools>();
}

}  // namespace vision

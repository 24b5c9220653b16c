// Metadata removal from a 12-megapixel phone photo (4032 × 3024, EXIF with
// GPS, XMP, a comment), each figure against a floor measured in the same
// run:
//   - upright: the byte-wise removal against decoding and encoding again
//     (what a rewrite from pixels costs), with the pixels of source and
//     result compared and exiftool's reading of the result;
//   - orientation 6 at a size that allows it: the lossless turn against
//     decode + turn + encode, and its pixels against jpegtran's
//     `-rotate 90 -perfect` of the same source.
//
//   photo_cleanup_bench [runs]

#include "runtime/image_metadata.h"
#include "runtime/image_tools.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"
#include "unit/vision/test_images.h"
#include "vision/opencv_image_tools.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace fs = std::filesystem;
using runtime::Image;
using runtime::ImageDecodeMode;
using runtime::ImageFormat;

namespace {

// Times each call of work on its own and returns the middle value, index 3 of the 7 default runs;
// runs must be at least 1. Results leave through variables the callable captures, so after the
// return these hold the output of the last run.
double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Counts single channel bytes, not pixels, that differ at the same position. Different sizes
// return the sum of both sizes, which cannot be 0, so a mismatch never reads as equal. Width and
// height are not compared themselves.
std::size_t changed_samples(const Image& a, const Image& b) {
  if (a.pixels.size() != b.pixels.size()) return a.pixels.size() + b.pixels.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return n;
}

// Returns only after exit code 0; any other result prints the tool's error output and ends the
// bench with status 2. Callers can therefore use the output or the written file without checking
// again.
test_support::RunResult tool(const std::string& name, const std::vector<std::string>& args) {
  test_support::RunOptions o;
  o.timeout = std::chrono::seconds(120);
  auto r = test_support::run_program(fs::path("/usr/bin") / name, args, o);
  if (r.exit_code != 0) {
    std::fprintf(stderr, "%s failed (%d): %s\n", name.c_str(), r.exit_code, r.err.c_str());
    std::exit(2);
  }
  return r;
}

// A smooth picture with some grain compresses like a phone photo.
Image phone_picture(int width, int height) {
  Image p;
  p.width = width;
  p.height = height;
  p.channels = 3;
  p.pixels.resize(p.bytes_per_row() * static_cast<std::size_t>(height));
  // The fixed seed makes the grain, and with it the picture, the same in every run of the bench.
  std::uint32_t state = 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, so the grain lies between -8 and 7. The unsigned
      // multiplication above may wrap, which is well defined.
      const int grain = static_cast<int>(state >> 28) - 8;
      std::uint8_t* px =
          p.pixels.data() + p.bytes_per_row() * static_cast<std::size_t>(y) + 3 * static_cast<std::size_t>(x);
      // At 4032 x 3024 the clamps never cut: this channel runs from 0 - 8 + 30 = 22 to 201 + 7 +
      // 30 = 238, and the third reaches at most 235 + 7 + 10 = 252. A larger picture could hit 255
      // and lose its grain in flat areas.
      px[0] = static_cast<std::uint8_t>(std::clamp(x / 20 + grain + 30, 0, 255));
      px[1] = static_cast<std::uint8_t>(std::clamp(y / 15 + grain + 20, 0, 255));
      px[2] = static_cast<std::uint8_t>(std::clamp((x + y) / 30 + grain + 10, 0, 255));
    }
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::stoi(argv[1]) : 7;
  auto tools = vision::make_opencv_image_tools();
  test_support::TempDir tmp("photo-bench");

  // Encoded once, outside all timings. Both orientations start from these bytes, so the two
  // sources differ in their metadata and not in their stored pixels.
  const std::string plain = tools->encode(phone_picture(4032, 3024), ImageFormat::jpeg, 92);
  // Writes the plain photo to o<orientation>.jpg, lets exiftool tag it in place and returns the
  // bytes. The file stays in the temporary folder, where jpegtran later reads o6.jpg.
  auto with_metadata = [&](int orientation) {
    const fs::path file = tmp / ("o" + std::to_string(orientation) + ".jpg");
    test_support::write_file(file, plain);
    // With -n exiftool takes the orientation as its numeric code, not as a description, and
    // -overwrite_original keeps it from leaving a backup copy beside the file.
    tool("exiftool", {"-q", "-overwrite_original", "-n", "-Orientation=" + std::to_string(orientation),
                      "-GPSLatitude=50.0755", "-GPSLatitudeRef=N", "-GPSLongitude=14.4378", "-GPSLongitudeRef=E",
                      "-Make=Fotak", "-Model=X1", "-XMP-dc:Creator=Technik", "-Comment=poznamka", file.string()});
    return test_support::read_file(file);
  };

  // Upright.
  const std::string upright = with_metadata(1);
  std::string stripped;
  // Only the removal is inside the timing; the result is checked afterwards from the copy kept in
  // stripped.
  const double strip_ms = median_ms(runs, [&] { stripped = *runtime::jpeg_without_metadata(upright); });
  std::string rewritten;
  const double rewrite_ms = median_ms(
      runs, [&] { rewritten = tools->encode(tools->decode(upright, ImageDecodeMode::stored), ImageFormat::jpeg, 95); });
  // The common reference for both sample counts below, decoded outside the timings.
  const Image source_pixels = tools->decode(upright, ImageDecodeMode::stored);
  test_support::write_file(tmp / "stripped.jpg", stripped);
  const std::string left = tool("exiftool", {"-s", "-G1", "-a", (tmp / "stripped.jpg").string()}).out;
  // With -G1 each output line starts with its group in brackets, so a missing group name means
  // that no tag of it was listed. "Comment" is searched for without a group and so matches a tag
  // name from any of them.
  const bool metadata_gone = left.find("[IFD0]") == std::string::npos && left.find("[GPS]") == std::string::npos &&
                             left.find("[XMP-") == std::string::npos && left.find("[ExifIFD]") == std::string::npos &&
                             left.find("Comment") == std::string::npos;
  std::printf("photo: 4032x3024, %.2f MB with EXIF, GPS, XMP and a comment; runs: %d (median)\n", upright.size() / 1e6,
              runs);
  std::printf("upright: decode + encode (floor) %.1f ms; byte-wise removal %.3f ms; ratio %.0fx faster\n", rewrite_ms,
              strip_ms, rewrite_ms / strip_ms);
  // A removal that leaves the compressed picture data alone gives 0 changed samples, while the
  // second count shows what a new lossy encoding at quality 95 costs.
  std::printf(
      "upright: samples changed by the removal %zu (by decode + encode %zu); %.2f -> %.2f MB; "
      "exiftool finds EXIF/GPS/XMP/comment: %s\n",
      changed_samples(source_pixels, tools->decode(stripped, ImageDecodeMode::stored)),
      changed_samples(source_pixels, tools->decode(rewritten, ImageDecodeMode::stored)), upright.size() / 1e6,
      stripped.size() / 1e6, metadata_gone ? "none" : "SOME LEFT");

  // Orientation 6, 3024 rows: whole 16-row blocks, so the turn is exact.
  const std::string turned6 = with_metadata(6);
  std::string lossless;
  // Each run overwrites lossless with a turn of the same source, and the last one is compared with
  // jpegtran's result below.
  const double lossless_ms =
      median_ms(runs, [&] { lossless = tools->upright_without_metadata(turned6, ImageFormat::jpeg); });
  const double reencode_ms = median_ms(
      runs, [&] { rewritten = tools->encode(tools->decode(turned6, ImageDecodeMode::stored), ImageFormat::jpeg, 95); });
  // With -perfect jpegtran fails instead of leaving edge blocks unturned, and tool() would then
  // end the bench. 3024 rows are 189 blocks of 16, so no partial block is left at the bottom edge.
  tool("jpegtran", {"-rotate", "90", "-perfect", "-copy", "none", "-outfile", (tmp / "jpegtran.jpg").string(),
                    (tmp / "o6.jpg").string()});
  // Compares decoded samples rather than file bytes, since two JPEG files can hold the same
  // picture and still differ in their headers or entropy coding.
  const std::size_t against_jpegtran =
      changed_samples(tools->decode(test_support::read_file(tmp / "jpegtran.jpg"), ImageDecodeMode::stored),
                      tools->decode(lossless, ImageDecodeMode::stored));
  std::printf("orientation 6: decode + turn + encode (floor) %.1f ms; lossless turn %.1f ms; ratio %.1fx faster\n",
              reencode_ms, lossless_ms, reencode_ms / lossless_ms);
  // Answers yes when an orientation can still be read from the turned photo.
  std::printf("orientation 6: samples differing from jpegtran -rotate 90 -perfect: %zu; EXIF left: %s\n",
              against_jpegtran, runtime::read_exif_orientation(lossless) ? "yes" : "no");
  return 0;
}

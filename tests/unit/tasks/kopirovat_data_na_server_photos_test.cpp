// Metadata removal from job photos on real files made by Debian's own image
// tools (cjpeg, ImageMagick's convert, exiftool), checked with tools that
// share no code with ours: exiftool reads what metadata is left, jpegtran
// gives the exact lossless turn to compare with, and the pixels of source and
// result are decoded and compared.

#include "runtime/image_metadata.h"
#include "runtime/image_tools.h"
#include "runtime/json_file.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"
#include "tasks/kopirovat_data_na_server/image_cleanup.h"
#include "unit/vision/test_images.h"
#include "vision/opencv_image_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

using namespace tasks::kopirovat_data_na_server;
using runtime::Image;
using runtime::ImageDecodeMode;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// A missing program or, without an exit_code pointer, a non-zero exit is recorded as a failure,
// but the test carries on with whatever output there is. A caller that passes the pointer takes
// over judging the exit code; it stays untouched when the program is missing, so callers must
// initialise it.
std::string run_tool(const std::string& name, const std::vector<std::string>& args, int* exit_code = nullptr) {
  const fs::path program = fs::path("/usr/bin") / name;
  if (!fs::exists(program)) {
    ADD_FAILURE() << program << " is missing: scripts/install-deps.sh installs it";
    return {};
  }
  test_support::RunOptions o;
  o.timeout = std::chrono::seconds(60);
  const auto r = test_support::run_program(program, args, o);
  EXPECT_FALSE(r.timed_out) << name;
  if (exit_code != nullptr) {
    *exit_code = r.exit_code;
  } else {
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
  }
  return r.out;
}

// A picture whose every part differs from its mirror images: colour ramps
// along both axes, and smooth waves that compress like a photo.
std::string ppm_picture(int width, int height) {
  // Binary PPM header. The 255 is the largest sample value, which makes each sample one byte, so
  // the loops below must append exactly three bytes per pixel.
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The ramps stay below 255: at x = 319 and width 320 the value is 319 * 255 / 320 = 254. The
      // cast to char keeps the low byte, so values above 127 still reach the file unchanged.
      ppm += static_cast<char>(x * 255 / width);
      ppm += static_cast<char>(y * 255 / height);
      ppm += static_cast<char>(128 + static_cast<int>(60 * std::sin(x / 9.0) * std::cos(y / 13.0)));
    }
  }
  return ppm;
}

// Most significant byte first, the order ICC uses for its numbers: 144 becomes 00 00 00 90.
std::string be32(std::uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  return s;
}

// A one-tag ICC profile in an APP2 segment: enough for exiftool to read it.
std::string icc_segment() {
  // The explicit length is needed because the text contains NUL bytes: 4 for the type, 4 zeros and
  // 4 for "CC0" with its terminator make 12. Built without it, the string would end after "text".
  const std::string text = std::string("text\0\0\0\0CC0\0", 12);
  // The tag data starts at 144: a 128-byte header, 4 bytes of tag count and one 12-byte table
  // entry. With 12 bytes of text the profile size is 156. The fields written here put "acsp" at
  // offset 36, where an ICC reader looks for the signature.
  std::string profile = be32(static_cast<std::uint32_t>(144 + text.size())) + "none" + std::string("\x02\x10\0\0", 4) +
                        "mntrRGB XYZ " + std::string(12, '\0') + "acsp";
  // Fills the rest of the fixed 128-byte header; 40 bytes are written so far, so 88 zeros follow.
  // The tag table has to start right after it, otherwise the offset 144 given below would point to
  // the wrong place.
  profile += std::string(128 - profile.size(), '\0');
  profile += be32(1) + "cprt" + be32(144) + be32(static_cast<std::uint32_t>(text.size())) + text;
  // The 14 bytes are the NUL-terminated identifier followed by "part 1 of 1", since a JPEG may
  // spread a large profile over several APP2 segments.
  return test_images::jpeg_segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + profile);
}

// exiftool's reading of a file: "group:tag" → value.
runtime::Json exif_tags(const fs::path& file) {
  // -G1 puts the specific group (GPS, IFD0, XMP-dc) before each tag name, -a keeps duplicate tags
  // that would otherwise be hidden, and -n prints raw numbers, so sizes can be compared as
  // integers.
  const std::string out = run_tool("exiftool", {"-j", "-G1", "-a", "-n", file.string()});
  const runtime::Json all = runtime::parse_json_text(out);
  return all.is_array() && !all.empty() ? all[0] : runtime::Json::object();
}

// Takes the part before the first colon, so "XMP-dc:Creator" gives "XMP-dc". Keys without a colon,
// such as exiftool's SourceFile, belong to no group and are skipped.
std::set<std::string> groups_of(const runtime::Json& tags) {
  std::set<std::string> groups;
  for (const auto& [key, value] : tags.items()) {
    const auto colon = key.find(':');
    if (colon != std::string::npos) groups.insert(key.substr(0, colon));
  }
  return groups;
}

// Metadata exiftool finds that only the picture's own segments may carry.
void expect_only_picture_segments(const runtime::Json& tags) {
  // A list of what may stay, not of what must go: a group nobody thought of fails too. The colour
  // profile and the Adobe segment are allowed because they decide how the pixels are shown.
  const std::set<std::string> allowed = {"ExifTool",   "System",      "File",      "JFIF", "Adobe",
                                         "ICC-header", "ICC_Profile", "Composite", "PNG"};
  for (const auto& group : groups_of(tags)) {
    EXPECT_TRUE(allowed.count(group)) << "left over: " << group << " in " << tags.dump();
  }
  // These tags sit in groups the list above allows (File, PNG, Composite), so the group check
  // cannot catch them and they are looked up by full name.
  for (const char* tag : {"File:Comment", "File:ExifByteOrder", "File:CurrentIPTCDigest", "PNG:Comment",
                          "PNG:ModifyDate", "Composite:GPSLatitude"}) {
    EXPECT_FALSE(tags.contains(tag)) << tag << " in " << tags.dump();
  }
}

// Result of compare(). The count proves exact equality, while largest and psnr bound how far a
// lossy result may drift.
struct Difference {
  std::size_t changed = 0;  // samples that differ
  int largest = 0;
  // In decibels, higher is closer; identical images get 99 in place of infinity.
  double psnr = 0;
};

// Walks the samples of a and reads b at the same index, so b needs at least as many samples. The
// JPEG test asserts equal sizes before calling it.
Difference compare(const Image& a, const Image& b) {
  Difference d;
  double squares = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    // Both samples are widened to int first, so that the difference can go negative before abs.
    const int diff = std::abs(int{a.pixels[i]} - int{b.pixels[i]});
    d.changed += diff != 0 ? 1 : 0;
    d.largest = std::max(d.largest, diff);
    squares += double(diff) * diff;
  }
  // The maximum with 1 avoids dividing by zero for an empty image, which then counts as identical.
  const double mse = squares / double(std::max<std::size_t>(1, a.pixels.size()));
  // A mean squared error of 1 gives 10 * log10(65025) = about 48.1 dB. Zero is handled apart
  // because the division would have no finite result.
  d.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
  return d;
}

// Counts the byte pairs FF D0 to FF D7. Inside compressed scan data a plain FF byte is followed by
// a stuffed 00, so such a pair there is a real restart marker.
std::size_t restart_markers(const std::string& jpeg) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    const auto next = static_cast<std::uint8_t>(jpeg[i + 1]);
    n += static_cast<std::uint8_t>(jpeg[i]) == 0xFF && next >= 0xD0 && next <= 0xD7 ? 1 : 0;
  }
  return n;
}

// The PNG's chunks in order, each whole.
std::vector<std::string> png_chunks(const std::string& png) {
  std::vector<std::string> chunks;
  // Skips the 8-byte PNG signature, which is why the PNG test compares those bytes separately.
  std::size_t pos = 8;
  // A chunk takes at least 12 bytes: length, type and checksum, 4 each. The length field counts
  // the data only, so a chunk with 13 data bytes spans 25. If a length runs past the end, substr
  // cuts the chunk short and the loop ends.
  while (pos + 12 <= png.size()) {
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i)
      length = (length << 8) | static_cast<std::uint8_t>(png[pos + static_cast<std::size_t>(i)]);
    chunks.push_back(png.substr(pos, 12 + length));
    pos += 12 + length;
  }
  return chunks;
}

class PhotoCleanupTest : public ::testing::Test {
 protected:
  // The image library linked into this program stands in for the module.
  runtime::Services services{.http = {}, .images = [] { return vision::make_opencv_image_tools(); }};

  // A JPEG from cjpeg (or, with no cjpeg options, a CMYK one from
  // ImageMagick) with what a phone and a photo app write into it.
  std::string make_photo(const fs::path& photo, int width, int height, const std::vector<std::string>& cjpeg,
                         int orientation) {
    // Lies next to the photo and is overwritten by the next call for the same folder.
    const fs::path ppm = photo.parent_path() / "source.ppm";
    test_support::write_file(ppm, ppm_picture(width, height));
    if (cjpeg.empty()) {
      run_tool("convert", {ppm.string(), "-colorspace", "CMYK", "-quality", "90", photo.string()});
    } else {
      std::vector<std::string> args = cjpeg;
      args.insert(args.end(), {"-outfile", photo.string(), ppm.string()});
      run_tool("cjpeg", args);
    }
    // One tag for each place metadata can hide: EXIF with GPS, XMP, IPTC and the JPEG comment
    // segment. -overwrite_original stops exiftool from leaving a backup copy beside the photo.
    std::vector<std::string> tags = {"-q",
                                     "-overwrite_original",
                                     "-n",
                                     "-GPSLatitude=50.0755",
                                     "-GPSLatitudeRef=N",
                                     "-GPSLongitude=14.4378",
                                     "-GPSLongitudeRef=E",
                                     "-Make=Fotak",
                                     "-Model=X1",
                                     "-XMP-dc:Creator=Technik",
                                     "-IPTC:Keywords=zakaznik",
                                     "-Comment=poznamka"};
    // Relies on the -n above, which lets exiftool take the orientation as a number, not as a
    // description. With 0 the tag is left out altogether.
    if (orientation > 0) tags.push_back("-Orientation=" + std::to_string(orientation));
    tags.push_back(photo.string());
    run_tool("exiftool", tags);
    // The colour profile right after the first segment (JFIF or Adobe).
    std::string bytes = test_support::read_file(photo);
    // Bytes 0 to 3 are the start marker and the first segment's marker; bytes 4 and 5 hold its
    // big-endian length, which counts itself but not the marker. A JFIF length of 16 therefore
    // puts the end of the segment at 4 + 16 = 20.
    const std::size_t first =
        4 + ((std::size_t{static_cast<std::uint8_t>(bytes[4])} << 8) | static_cast<std::uint8_t>(bytes[5]));
    bytes = bytes.substr(0, first) + icc_segment() + bytes.substr(first);
    test_support::write_file(photo, bytes);
    return bytes;
  }

  // Decodes source and result for the comparisons, separately from the instances the registered
  // factory makes.
  std::unique_ptr<runtime::ImageTools> tools = vision::make_opencv_image_tools();
  test_support::TempDir tmp{"photos"};
};

// Upright pictures only lose segments. Turned ones have their compressed blocks rearranged when
// the block grid allows it, and are decoded and compressed anew when it does not.
enum class Outcome { bytes_kept, lossless_turn, encoded_again };

struct JpegCase {
  std::string name;
  int width;
  int height;
  std::vector<std::string> cjpeg;  // empty: CMYK from ImageMagick
  int orientation;                 // 0: no EXIF orientation tag
  Outcome outcome;
  std::string subsampling_after = "";  // exiftool's "h v" of a result encoded again
};

// jpegtran's arguments for the turn that the orientation tag asks for.
std::vector<std::string> jpegtran_turn(int orientation) {
  switch (orientation) {
    case 2:
      return {"-flip", "horizontal"};
    case 3:
      return {"-rotate", "180"};
    case 4:
      return {"-flip", "vertical"};
    case 5:
      return {"-transpose"};
    case 6:
      return {"-rotate", "90"};
    case 7:
      return {"-transverse"};
    default:
      return {"-rotate", "270"};
  }
}

}  // namespace

TEST(PhotoCleanupNames, OnlyJpegAndPngNamesInAnyLetterCaseAreCleaned) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"IMG_0001.jpg", true},
      {"IMG_0001.JPG", true},
      {"scan.Jpeg", true},
      {"plan.PNG", true},
      {"Žluťoučký kůň.jpg", true},
      {"a.b.png", true},
      {"IMG_0001.jpg.txt", false},
      {"IMG.jpe", false},
      {"report.pdf", false},
      {"bez přípony", false},
      {".jpg", false},
      {"x.", false},
      {"x.jpegs", false},
      {"x.jpég", false},
  };
  for (const auto& [name, cleaned] : cases) {
    EXPECT_EQ(is_cleaned_before_copy(fs::path("/data/9. Klient.jpg") / runtime::path_from_utf8(name)), cleaned) << name;
  }
  // A dot in a folder's name is no extension of the file.
  EXPECT_FALSE(is_cleaned_before_copy(fs::path("/data/fotky.jpg") / "readme"));
}

TEST_F(PhotoCleanupTest, JpegsLoseTheirMetadataAndComeOutUpright) {
  const std::vector<std::string> q85 = {"-quality", "85", "-sample", "2x2"};
  const std::vector<JpegCase> cases = {
      {"upright, everything a phone writes", 320, 240, q85, 1, Outcome::bytes_kept},
      {"no orientation tag", 321, 243, q85, 0, Outcome::bytes_kept},
      {"orientation 2, whole columns", 320, 243, q85, 2, Outcome::lossless_turn},
      {"orientation 3, whole blocks", 320, 240, q85, 3, Outcome::lossless_turn},
      {"orientation 4, whole rows", 321, 240, q85, 4, Outcome::lossless_turn},
      {"orientation 5, partial blocks at the right and bottom", 321, 243, q85, 5, Outcome::lossless_turn},
      {"orientation 7, whole blocks", 320, 240, q85, 7, Outcome::lossless_turn},
      {"orientation 5, 4:2:2, partial blocks",
       321,
       243,
       {"-quality", "85", "-sample", "2x1"},
       5,
       Outcome::lossless_turn},
      {"orientation 3, partial blocks", 321, 243, q85, 3, Outcome::encoded_again, "2 2"},
      {"orientation 6, whole blocks", 320, 240, q85, 6, Outcome::lossless_turn},
      {"orientation 6, partial blocks", 320, 243, q85, 6, Outcome::encoded_again, "2 2"},
      {"orientation 6, 4:2:2, partial blocks",
       320,
       243,
       {"-quality", "85", "-sample", "2x1"},
       6,
       Outcome::encoded_again,
       "1 2"},
      {"orientation 8, whole blocks", 320, 243, q85, 8, Outcome::lossless_turn},
      {"orientation 8, partial blocks", 321, 240, q85, 8, Outcome::encoded_again, "2 2"},
      {"progressive upright", 320, 240, {"-quality", "85", "-progressive"}, 1, Outcome::bytes_kept},
      {"progressive, orientation 6", 320, 240, {"-quality", "85", "-progressive"}, 6, Outcome::lossless_turn},
      {"restart markers upright", 320, 240, {"-quality", "85", "-restart", "1"}, 1, Outcome::bytes_kept},
      {"restart markers, orientation 6", 320, 240, {"-quality", "85", "-restart", "1"}, 6, Outcome::lossless_turn},
      {"CMYK with Adobe segment", 320, 240, {}, 1, Outcome::bytes_kept},
      {"CMYK with Adobe segment, orientation 6", 320, 240, {}, 6, Outcome::lossless_turn},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tmp / std::to_string(index++);
    fs::create_directories(dir);
    const fs::path photo = dir / "IMG_0001.jpg";
    const std::string source = make_photo(photo, c.width, c.height, c.cjpeg, c.orientation);
    test_support::write_file(dir / "source.jpg", source);

    const runtime::Json before = exif_tags(photo);
    ASSERT_TRUE(before.contains("GPS:GPSLatitude")) << before.dump();
    ASSERT_TRUE(before.contains("XMP-dc:Creator"));
    ASSERT_TRUE(before.contains("IPTC:Keywords"));
    ASSERT_TRUE(before.contains("File:Comment"));
    ASSERT_EQ(before.value("ICC_Profile:ProfileCopyright", ""), "CC0");
    ASSERT_EQ(before.contains("IFD0:Orientation"), c.orientation > 0);
    if (c.name.find("restart") != std::string::npos) {
      ASSERT_GT(restart_markers(source), 10u);
    }

    EXPECT_EQ(remove_image_metadata(photo, services), std::nullopt);
    const std::string result = test_support::read_file(photo);
    const runtime::Json after = exif_tags(photo);

    expect_only_picture_segments(after);
    EXPECT_FALSE(after.contains("IFD0:Orientation"));
    EXPECT_EQ(after.value("ICC_Profile:ProfileCopyright", ""), "CC0");
    EXPECT_EQ(after.contains("Adobe:ColorTransform"), c.cjpeg.empty());
    const bool swapped = c.orientation >= 5;
    EXPECT_EQ(after.value("File:ImageWidth", 0), swapped ? c.height : c.width);
    EXPECT_EQ(after.value("File:ImageHeight", 0), swapped ? c.width : c.height);
    EXPECT_TRUE(runtime::jpeg_holds_only_the_picture(result));

    // The source as a viewer shows it (turned by its tag) against the
    // result, which has no tag to turn by.
    const Image shown = tools->decode(source, ImageDecodeMode::stored);
    const Image out = tools->decode(result, ImageDecodeMode::stored);
    ASSERT_EQ(out.width, shown.width);
    ASSERT_EQ(out.height, shown.height);
    ASSERT_EQ(out.pixels.size(), shown.pixels.size());
    const Difference d = compare(shown, out);
    switch (c.outcome) {
      case Outcome::bytes_kept:
        EXPECT_EQ(d.changed, 0u);
        EXPECT_EQ(restart_markers(result), restart_markers(source));
        // Whole segments went, nothing else: from the first scan on, the
        // result is the source's tail byte for byte.
        EXPECT_EQ(source.substr(source.find("\xFF\xDA"), result.size() - result.find("\xFF\xDA")),
                  result.substr(result.find("\xFF\xDA")));
        break;
      case Outcome::lossless_turn: {
        const fs::path reference = dir / "jpegtran.jpg";
        std::vector<std::string> args = jpegtran_turn(c.orientation);
        args.insert(args.end(),
                    {"-perfect", "-copy", "none", "-outfile", reference.string(), (dir / "source.jpg").string()});
        run_tool("jpegtran", args);
        const Image exact = tools->decode(test_support::read_file(reference), ImageDecodeMode::stored);
        ASSERT_EQ(exact.pixels.size(), out.pixels.size());
        EXPECT_EQ(compare(exact, out).changed, 0u);
        // Decoding turned blocks rounds a little differently from turning
        // decoded pixels; nothing more than that.
        EXPECT_LE(d.largest, 8);
        EXPECT_GT(d.psnr, 45.0);
        break;
      }
      case Outcome::encoded_again: {
        int code = 0;
        std::vector<std::string> args = jpegtran_turn(c.orientation);
        args.insert(args.end(), {"-perfect", "-outfile", (dir / "not.jpg").string(), (dir / "source.jpg").string()});
        run_tool("jpegtran", args, &code);
        EXPECT_NE(code, 0) << "jpegtran could turn it without loss";
        EXPECT_GT(d.psnr, 38.0);
        EXPECT_EQ(runtime::estimate_jpeg_quality(result), 85);
        EXPECT_EQ(after.value("File:YCbCrSubSampling", ""), c.subsampling_after);
        break;
      }
    }
  }
}

TEST_F(PhotoCleanupTest, DamagedJpegsAreLeftAsTheyWereWithAWarning) {
  const fs::path dir = tmp / "damaged";
  fs::create_directories(dir);
  for (const int orientation : {1, 6}) {
    const std::string good = make_photo(dir / "good.jpg", 320, 240, {"-quality", "85"}, orientation);
    std::string bad_length = good;
    bad_length[static_cast<std::size_t>(bad_length.find("Exif")) - 2] = '\x7F';  // EXIF length off by far
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cut off", good.substr(0, good.size() * 6 / 10)},
        {"no end marker", good.substr(0, good.size() - 2)},
        {"segment length that does not fit", bad_length},
    };
    for (const auto& [name, bytes] : cases) {
      SCOPED_TRACE(name + " orientation " + std::to_string(orientation));
      const fs::path photo = dir / "IMG.JPG";
      test_support::write_file(photo, bytes);
      const auto warning = remove_image_metadata(photo, services);
      ASSERT_TRUE(warning.has_value());
      EXPECT_THAT(*warning, HasSubstr("⚠️ Nepodařilo se odstranit metadata z " + photo.string() + ": " +
                                      runtime::DAMAGED_IMAGE_MESSAGE));
      EXPECT_EQ(test_support::read_file(photo), bytes);
    }
  }
}

TEST_F(PhotoCleanupTest, PngsLoseTheirTextChunksAndKeepEveryOtherChunk) {
  const fs::path dir = tmp / "png";
  fs::create_directories(dir);
  test_support::write_file(dir / "source.ppm", ppm_picture(90, 60));
  const fs::path made = dir / "made.png";
  // ImageMagick writes tIME and tEXt chunks of its own besides the comment.
  run_tool("convert", {(dir / "source.ppm").string(), "-set", "comment", "poznamka", made.string()});
  std::string source = test_support::read_file(made);
  using test_images::insert_before_idat;
  using test_images::png_chunk;
  source = insert_before_idat(source, png_chunk("iTXt", std::string("Author\0\0\0cs\0\0Technik", 20)));
  source = insert_before_idat(source, png_chunk("zTXt", std::string("Software\0\0\x78\x9c\x03\0\0\0\0\x01", 14)));
  source = insert_before_idat(source, png_chunk("eXIf", test_images::tiff_orientation(1)));
  const fs::path photo = dir / "Screenshot.PNG";
  test_support::write_file(photo, source);
  std::vector<std::string> kept;
  std::set<std::string> dropped_types;
  for (const auto& chunk : png_chunks(source)) {
    const std::string type = chunk.substr(4, 4);
    if (type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "eXIf" || type == "tIME") {
      dropped_types.insert(type);
    } else {
      kept.push_back(chunk);
    }
  }
  ASSERT_EQ(dropped_types, (std::set<std::string>{"tEXt", "zTXt", "iTXt", "eXIf", "tIME"}));
  ASSERT_TRUE(exif_tags(photo).contains("PNG:Comment"));

  EXPECT_EQ(remove_image_metadata(photo, services), std::nullopt);
  const std::string result = test_support::read_file(photo);
  EXPECT_EQ(png_chunks(result), kept);
  EXPECT_EQ(result.substr(0, 8), source.substr(0, 8));
  expect_only_picture_segments(exif_tags(photo));
  EXPECT_EQ(
      compare(tools->decode(result, ImageDecodeMode::stored), tools->decode(source, ImageDecodeMode::stored)).changed,
      0u);
  // Done once, done for good: nothing left to write.
  const auto written = fs::last_write_time(photo);
  fs::last_write_time(photo, written - std::chrono::hours(1));
  EXPECT_EQ(remove_image_metadata(photo, services), std::nullopt);
  EXPECT_EQ(fs::last_write_time(photo), written - std::chrono::hours(1));

  // A chunk whose checksum does not fit: the file stays as it was.
  std::string broken = source;
  broken[broken.find("IDAT") + 6] ^= 0x01;
  test_support::write_file(photo, broken);
  const auto warning = remove_image_metadata(photo, services);
  ASSERT_TRUE(warning.has_value());
  EXPECT_THAT(*warning, HasSubstr(runtime::DAMAGED_IMAGE_MESSAGE));
  EXPECT_EQ(test_support::read_file(photo), broken);
}

// The leftovers of writes a kill interrupted are swept once per folder of a
// run (its buffers), for every photo there, not looked for at each photo.
TEST_F(PhotoCleanupTest, LeftoverSideFilesAreSweptOncePerFolder) {
  const fs::path dir = tmp / "sweep";
  fs::create_directories(dir);
  test_support::write_file(dir / "source.ppm", ppm_picture(30, 20));
  run_tool("convert", {(dir / "source.ppm").string(), (dir / "made.png").string()});
  const std::string with_text = test_images::insert_before_idat(
      test_support::read_file(dir / "made.png"), test_images::png_chunk("tEXt", std::string("Author\0x", 8)));
  const fs::path photos = dir / "Klient";
  fs::create_directories(photos);
  test_support::write_file(photos / "a.png", with_text);
  test_support::write_file(photos / "b.png", with_text);
  // No process has an id above the system's largest.
  std::ifstream pid_max("/proc/sys/kernel/pid_max");
  long long max = 0;
  pid_max >> max;
  const auto leftover = [&](const std::string& target, const std::string& tag) {
    const fs::path path = photos / ("." + target + "." + std::to_string(max + 7) + "-" + tag + ".tarvo-tmp");
    test_support::write_file(path, "x");
    return path;
  };
  const fs::path of_a = leftover("a.png", "0a1b2c3d");
  const fs::path of_b = leftover("b.png", "0a1b2c3d");
  const fs::path of_other = leftover("c.jpg", "0a1b2c3d");

  ImageCleanupBuffers buffers;
  EXPECT_EQ(remove_image_metadata(photos / "a.png", buffers, services), std::nullopt);
  EXPECT_FALSE(fs::exists(of_a));
  EXPECT_FALSE(fs::exists(of_b)) << "the sweep takes the whole folder's leftovers";
  EXPECT_FALSE(fs::exists(of_other));
  const fs::path later = leftover("b.png", "ffff0000");
  EXPECT_EQ(remove_image_metadata(photos / "b.png", buffers, services), std::nullopt);
  EXPECT_TRUE(fs::exists(later)) << "one listing of the folder per run";
  EXPECT_NE(test_support::read_file(photos / "b.png"), with_text);

  test_support::write_file(photos / "b.png", with_text);
  ImageCleanupBuffers next_run;
  EXPECT_EQ(remove_image_metadata(photos / "b.png", next_run, services), std::nullopt);
  EXPECT_FALSE(fs::exists(later));
}

TEST_F(PhotoCleanupTest, PngWithAnOrientationIsRebuiltUpright) {
  const fs::path dir = tmp / "png6";
  fs::create_directories(dir);
  test_support::write_file(dir / "source.ppm", ppm_picture(90, 60));
  run_tool("convert", {(dir / "source.ppm").string(), (dir / "made.png").string()});
  const std::string source = test_images::insert_before_idat(
      test_support::read_file(dir / "made.png"), test_images::png_chunk("eXIf", test_images::tiff_orientation(6)));
  const fs::path photo = dir / "a.png";
  test_support::write_file(photo, source);
  EXPECT_EQ(remove_image_metadata(photo, services), std::nullopt);
  const std::string result = test_support::read_file(photo);
  const runtime::Json after = exif_tags(photo);
  expect_only_picture_segments(after);
  EXPECT_EQ(after.value("PNG:ImageWidth", 0), 60);
  EXPECT_EQ(after.value("PNG:ImageHeight", 0), 90);
  const Image shown = tools->decode(source, ImageDecodeMode::stored);
  const Image out = tools->decode(result, ImageDecodeMode::stored);
  ASSERT_EQ(out.pixels.size(), shown.pixels.size());
  EXPECT_EQ(compare(shown, out).changed, 0u);
}

// Two independent encoders are checked, because the estimate has only the finished file to go by.
// It must hit the exact number for both, including 100 at the top end.
TEST(JpegQuality, EstimateMatchesTheEncodersSetting) {
  test_support::TempDir tmp("quality");
  test_support::write_file(tmp / "p.ppm", ppm_picture(64, 48));
  for (const int quality : {30, 50, 75, 85, 92, 100}) {
    run_tool("cjpeg",
             {"-quality", std::to_string(quality), "-outfile", (tmp / "p.jpg").string(), (tmp / "p.ppm").string()});
    EXPECT_EQ(runtime::estimate_jpeg_quality(test_support::read_file(tmp / "p.jpg")), quality);
    run_tool("convert", {(tmp / "p.ppm").string(), "-quality", std::to_string(quality), (tmp / "im.jpg").string()});
    EXPECT_EQ(runtime::estimate_jpeg_quality(test_support::read_file(tmp / "im.jpg")), quality);
  }
  // Just a start and an end marker: with no quantisation table there is nothing to estimate from,
  // so the answer is empty, not a guess.
  EXPECT_EQ(runtime::estimate_jpeg_quality(std::string("\xFF\xD8\xFF\xD9", 4)), std::nullopt);
}

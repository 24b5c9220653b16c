// The OpenCV image tools, linked directly: EXIF orientation for every tag in
// JPEG and PNG, metadata-free rewriting that keeps depth and alpha, and
// template matching with a minimum confidence.

#include "runtime/image_tools.h"
#include "runtime/image_metadata.h"
#include "unit/vision/test_images.h"
#include "vision/block_turn.h"
#include "vision/opencv_image_tools.h"

#include <gtest/gtest.h>

using namespace test_images;
using runtime::Image;
using runtime::ImageDecodeMode;
using runtime::ImageError;
using runtime::ImageFormat;

namespace {

// Builds small pictures in memory, encodes them, splices metadata into the file bytes and compares
// what the tools return with known pixels. Each row pairs a tag with the cell order a camera would
// store. For tag 6 that is green, white / red, blue, and a quarter turn clockwise gives red, green
// / blue, white. stored_picture() draws a row, the helpers in test_images.h add the tag, and
// expect_upright() judges the decoded result. Inputs are fixed or come from seeded noise, so a
// failure repeats on the next run.
struct Stored {
  int orientation;
  std::array<Bgr, 4> cells;  // as the camera stored them
};

// What a camera stores for a picture whose upright form is red, green / blue,
// white, under each orientation tag.
const std::vector<Stored> kStored = {
    {1, {RED, GREEN, BLUE, WHITE}}, {2, {GREEN, RED, WHITE, BLUE}}, {3, {WHITE, BLUE, GREEN, RED}},
    {4, {BLUE, WHITE, RED, GREEN}}, {5, {RED, BLUE, GREEN, WHITE}}, {6, {GREEN, WHITE, RED, BLUE}},
    {7, {WHITE, GREEN, BLUE, RED}}, {8, {BLUE, RED, WHITE, GREEN}},
};

// Upright the picture is 48 × 32; tags 5 to 8 store it with rows and
// columns swapped.
Image stored_picture(const Stored& s) {
  // Cells of 16 × 24 make a stored picture of 32 × 48, which becomes 48 × 32 once rows and columns
  // are swapped back.
  return s.orientation >= 5 ? quadrants(16, 24, s.cells) : quadrants(24, 16, s.cells);
}

// The size is asserted first because the sample points lie inside the picture only at 48 × 32. A
// failed ASSERT leaves this helper alone, so the calling test goes on with its next tag.
void expect_upright(const Image& image, int tolerance, const std::string& what) {
  ASSERT_EQ(image.width, 48) << what;
  ASSERT_EQ(image.height, 32) << what;
  // Centres of the 24 × 16 cells. They lie far from the colour edges, where JPEG compression
  // smears neighbouring cells into each other.
  const std::array<std::pair<int, int>, 4> centres{{{12, 8}, {36, 8}, {12, 24}, {36, 24}}};
  const std::array<Bgr, 4> upright{RED, GREEN, BLUE, WHITE};
  for (std::size_t i = 0; i < 4; ++i) {
    const Bgr got = pixel(image, centres[i].first, centres[i].second);
    EXPECT_TRUE(near(got, upright[i], tolerance))
        << what << " cell " << i << ": got " << got.b << "," << got.g << "," << got.r;
  }
}

class ImageToolsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees tools that another one has
  // used.
  std::unique_ptr<runtime::ImageTools> tools = vision::make_opencv_image_tools();
};

// A plain byte search that does not walk the chunks. Not finding the name proves that the chunk is
// gone, but a hit could also come from compressed data, so use it for absence only.
bool has_png_chunk(const std::string& png, std::string_view type) {
  return png.find(type) != std::string::npos;
}

}  // namespace

TEST_F(ImageToolsTest, JpegIsTurnedUprightForEveryOrientationTag) {
  for (const auto& s : kStored) {
    const std::string plain = tools->encode(stored_picture(s), ImageFormat::jpeg);
    // A TIFF block declares its own byte order, II for little-endian and MM for big-endian, and
    // the tag has to be read correctly in both.
    for (const bool big_endian : {false, true}) {
      const std::string file = with_jpeg_orientation(plain, static_cast<std::uint32_t>(s.orientation), big_endian);
      const std::string what = "tag " + std::to_string(s.orientation) + (big_endian ? " MM" : " II");
      expect_upright(tools->decode(file, ImageDecodeMode::colour), 40, what + " colour");
      // Stored mode keeps depth and channels but still applies the orientation. The tolerance of
      // 40 leaves room for JPEG loss.
      expect_upright(tools->decode(file, ImageDecodeMode::stored), 40, what + " stored");
    }
  }
}

TEST_F(ImageToolsTest, PngIsTurnedUprightByItsExifChunk) {
  for (const auto& s : kStored) {
    const std::string plain = tools->encode(stored_picture(s), ImageFormat::png);
    const std::string tiff = tiff_orientation(static_cast<std::uint32_t>(s.orientation));
    // Writers disagree on whether the chunk repeats the "Exif" header.
    for (const std::string& data : {tiff, std::string("Exif\0\0", 6) + tiff}) {
      const std::string file = insert_before_idat(plain, png_chunk("eXIf", data));
      // PNG is lossless, so the colours must match exactly.
      expect_upright(tools->decode(file, ImageDecodeMode::stored), 0, "png tag " + std::to_string(s.orientation));
    }
  }
}

TEST_F(ImageToolsTest, RewrittenJpegIsUprightWithoutAnyMetadata) {
  // The index is one less than the tag, and the literal 6 in the next line has to agree with this
  // row.
  const Stored& s = kStored[5];  // tag 6, as phones held upright store it
  std::string file = with_jpeg_orientation(tools->encode(stored_picture(s), ImageFormat::jpeg), 6);
  file = insert_after_soi(file, jpeg_segment(0xFE, "Nikdo to nema cist"));
  // Each insertion goes right behind the start marker, so the last one comes first in the file.
  // The orientation block therefore ends up behind another APP1 segment and must still be found.
  file = insert_after_soi(file, jpeg_segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"));
  // Shows that the check does notice metadata; without this the same check on the rewritten file
  // would prove nothing.
  ASSERT_FALSE(runtime::jpeg_holds_only_the_picture(file));

  const std::string clean = tools->upright_without_metadata(file, ImageFormat::jpeg);
  EXPECT_TRUE(runtime::jpeg_holds_only_the_picture(clean));
  // A tag left in the file would make a viewer turn the already upright picture a second time.
  EXPECT_EQ(runtime::read_exif_orientation(clean), std::nullopt);
  EXPECT_EQ(clean.find("Exif"), std::string::npos);
  EXPECT_EQ(clean.find("Nikdo"), std::string::npos);
  expect_upright(tools->decode(clean, ImageDecodeMode::colour), 40, "rewritten");
}

TEST_F(ImageToolsTest, RewrittenPngKeepsDepthChannelsAndPixels) {
  struct Case {
    const char* name;
    int channels;
    int bit_depth;
  };
  for (const Case c : {Case{"grey 8", 1, 8}, Case{"bgr 8", 3, 8}, Case{"bgra 16", 4, 16}, Case{"grey 16", 1, 16}}) {
    Image picture = noise(30, 20, 7, c.channels);
    if (c.bit_depth == 16) {
      picture.bit_depth = 16;
      // Forty 8-bit rows hold as many bytes as twenty 16-bit rows. For four channels that is 30 ×
      // 4 × 40 = 4800 = 240 × 20.
      picture.pixels = noise(30, 40, 9, c.channels).pixels;  // twice the bytes: 16-bit samples
      ASSERT_EQ(picture.pixels.size(), picture.bytes_per_row() * 20u);
    }
    std::string file = tools->encode(picture, ImageFormat::png);
    // The explicit length of 14 keeps the zero byte that separates keyword and text in a tEXt
    // chunk; a plain literal would end at "Author".
    file = insert_before_idat(file, png_chunk("tEXt", std::string("Author\0Technik", 14)));
    file = insert_before_idat(file, png_chunk("eXIf", tiff_orientation(3)));

    const std::string clean = tools->upright_without_metadata(file, ImageFormat::png);
    EXPECT_FALSE(has_png_chunk(clean, "tEXt")) << c.name;
    EXPECT_FALSE(has_png_chunk(clean, "eXIf")) << c.name;
    const Image out = tools->decode(clean, ImageDecodeMode::stored);
    EXPECT_EQ(out.channels, c.channels) << c.name;
    EXPECT_EQ(out.bit_depth, c.bit_depth) << c.name;
    ASSERT_EQ(out.width, 30) << c.name;
    ASSERT_EQ(out.height, 20) << c.name;
    // Tag 3: the stored picture turned half round, pixel for pixel.
    const std::size_t px = static_cast<std::size_t>(c.channels * c.bit_depth / 8);
    // Both loops stop at the first difference, so a broken case reports one failure instead of up
    // to 600.
    bool same = true;
    for (int y = 0; y < 20 && same; ++y) {
      for (int x = 0; x < 30 && same; ++x) {
        // A half turn moves the stored pixel (29 - x, 19 - y) to (x, y), so the output's top-left
        // pixel is the stored bottom-right one.
        const auto* want = picture.pixels.data() + picture.bytes_per_row() * static_cast<std::size_t>(19 - y) +
                           px * static_cast<std::size_t>(29 - x);
        const auto* got =
            out.pixels.data() + out.bytes_per_row() * static_cast<std::size_t>(y) + px * static_cast<std::size_t>(x);
        // Compares whole pixels, 8 bytes for 16-bit BGRA. Only the pixels change places; the
        // channels and bytes inside each one keep their order.
        same = std::equal(want, want + px, got);
      }
    }
    EXPECT_TRUE(same) << c.name;
  }
}

TEST_F(ImageToolsTest, ColourModeGivesEightBitBgrFromAnyPng) {
  Image grey16;
  grey16.width = 4;
  grey16.height = 2;
  grey16.channels = 1;
  grey16.bit_depth = 16;
  grey16.pixels.assign(grey16.bytes_per_row() * 2, 0);
  // 200 × 257 = 51400, the exact 16-bit counterpart of 200.
  const std::uint16_t level = 51400;  // 200 in 8 bits
  for (std::size_t i = 0; i < 8; ++i) std::memcpy(grey16.pixels.data() + 2 * i, &level, 2);
  const Image colour = tools->decode(tools->encode(grey16, ImageFormat::png), ImageDecodeMode::colour);
  EXPECT_EQ(colour.channels, 3);
  EXPECT_EQ(colour.bit_depth, 8);
  // The tolerance of 1 accepts either way of scaling down: 51400 / 257 is 200, while 51400 / 256
  // is about 200.8 and may round to 201.
  EXPECT_TRUE(near(pixel(colour, 1, 1), Bgr{200, 200, 200}, 1));
}

TEST_F(ImageToolsTest, BrokenInputFailsWithItsKind) {
  const std::string jpeg = tools->encode(quadrants(8, 8, {RED, GREEN, BLUE, WHITE}), ImageFormat::jpeg);
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c :
       {Case{"empty", ""}, Case{"text", "toto neni obrazek"}, Case{"jpeg header only", jpeg.substr(0, 20)}}) {
    try {
      tools->decode(c.bytes, ImageDecodeMode::colour);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << c.name << " decoded";
    } catch (const ImageError& error) {
      EXPECT_EQ(error.kind(), ImageError::Kind::undecodable) << c.name;
    }
  }
  Image wrong = quadrants(4, 4, {RED, GREEN, BLUE, WHITE});
  // Leaves 191 of the 192 bytes that an 8 × 8 BGR picture needs. This is the caller's mistake, so
  // the kind differs from that of an unreadable file.
  wrong.pixels.pop_back();
  try {
    tools->encode(wrong, ImageFormat::png);
    ADD_FAILURE() << "short pixel buffer encoded";
  } catch (const ImageError& error) {
    EXPECT_EQ(error.kind(), ImageError::Kind::invalid);
  }
}

TEST_F(ImageToolsTest, TemplateMatchingFindsTheCentreOfTheBestPlace) {
  const Image screen = noise(160, 90, 1);
  const Image icon = crop(screen, 37, 21, 20, 14);
  struct Case {
    const char* name;
    Image needle;
    double min_confidence;
    std::optional<std::pair<int, int>> centre;
  };
  // Centres are the left or top edge plus half the size, so the cut-out at 37, 21 of 20 × 14 gives
  // 47, 28. The 200-pixel needle is wider than the screen and must give no match, not an error,
  // even at a threshold of 0.1.
  const std::vector<Case> cases = {
      {"exact cut-out", icon, 0.9, std::pair{47, 28}},
      {"other texture", noise(20, 14, 99), 0.5, std::nullopt},
      {"larger than the screen", noise(200, 10, 3), 0.1, std::nullopt},
      {"same size as the screen", screen, 0.99, std::pair{80, 45}},
  };
  for (const auto& c : cases) {
    const auto match = tools->find_template(screen, c.needle, c.min_confidence);
    // Stops before the next lines could read an empty centre.
    ASSERT_EQ(match.has_value(), c.centre.has_value()) << c.name;
    if (match) {
      EXPECT_EQ(match->centre_x, c.centre->first) << c.name;
      EXPECT_EQ(match->centre_y, c.centre->second) << c.name;
      EXPECT_GT(match->confidence, 0.99) << c.name;
    }
  }
  // An asset as the VPN task loads it: a PNG file decoded in colour mode.
  const Image asset = tools->decode(tools->encode(icon, ImageFormat::png), ImageDecodeMode::colour);
  // PNG loses nothing, so the decoded asset equals the cut-out and is found at its original
  // corner.
  const auto found = tools->find_template(screen, asset, 0.8);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->left, 37);
  EXPECT_EQ(found->top, 21);
}

TEST_F(ImageToolsTest, ConfidenceThresholdSeparatesANoisyMatch) {
  const Image screen = noise(120, 80, 5);
  Image icon = crop(screen, 50, 30, 24, 24);
  // Disturb a third of the samples: still the best place, but no longer a
  // near-perfect one.
  const Image disturbance = noise(24, 24, 77);
  // With three channels a step of 3 changes the first sample of every pixel, 576 of 1728 bytes.
  // Both pictures are 24 × 24, so the index fits both.
  for (std::size_t i = 0; i < icon.pixels.size(); i += 3) icon.pixels[i] = disturbance.pixels[i];
  const auto loose = tools->find_template(screen, icon, 0.3);
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->centre_x, 62);
  EXPECT_EQ(loose->centre_y, 42);
  EXPECT_LT(loose->confidence, 0.95);
  // The threshold is set just above the measured confidence, so the test does not depend on the
  // exact score OpenCV gives.
  EXPECT_FALSE(tools->find_template(screen, icon, loose->confidence + 0.01));
}

TEST(ImageModule, MissingModuleIsReportedAsUnavailable) {
  // Beside this test program there is no module.
  try {
    runtime::make_image_tools();
    ADD_FAILURE() << "a module was loaded from " << runtime::image_module_path();
  } catch (const ImageError& error) {
    EXPECT_EQ(error.kind(), ImageError::Kind::unavailable);
    EXPECT_NE(std::string(error.what()).find(runtime::image_module_path().string()), std::string::npos) << error.what();
  }
}

TEST_F(ImageToolsTest, BlockTurnOfDataTheLibraryRefusesIsAnImageErrorAndTheNextTurnWorks) {
  const std::string jpeg = tools->encode(noise(32, 16, 7), ImageFormat::jpeg);
  const std::size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  const auto with_byte = [&](std::size_t at, char value) {
    std::string changed = jpeg;
    changed[at] = value;
    return changed;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"no JPEG", "GIF89a"},
      {"12-bit samples", with_byte(frame + 4, 12)},
      {"no components", with_byte(frame + 9, 0)},
      {"cut off in the header", jpeg.substr(0, frame + 6)},
  };
  for (const auto& [name, bytes] : cases) {
    for (const int orientation : {3, 6}) {
      try {
        (void)vision::turned_by_blocks(bytes, orientation);
        ADD_FAILURE() << name << " turned";
      } catch (const ImageError& error) {
        EXPECT_EQ(error.kind(), ImageError::Kind::undecodable) << name;
        EXPECT_EQ(std::string(error.what()).rfind("Chyba knihovny libjpeg-turbo (otočení): ", 0), 0u) << error.what();
      }
    }
  }
  // The failures left nothing behind that the next turn trips over.
  const Image turned = tools->decode(vision::turned_by_blocks(jpeg, 6), ImageDecodeMode::stored);
  EXPECT_EQ(turned.width, 16);
  EXPECT_EQ(turned.height, 32);
}

TEST_F(ImageToolsTest, DamagedImagesDecodeOrFailWithImageError) {
  const std::string jpeg =
      with_jpeg_orientation(tools->encode(quadrants(16, 16, {RED, GREEN, BLUE, WHITE}), ImageFormat::jpeg), 6);
  const std::string png =
      insert_before_idat(tools->encode(noise(12, 9, 4, 4), ImageFormat::png), png_chunk("eXIf", tiff_orientation(5)));
  // A fixed seed makes all 600 damaged files the same on each run. The low bits of such a
  // generator repeat quickly, so next() drops eight of them.
  std::uint32_t state = 99;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  int decoded = 0;
  for (const std::string& original : {jpeg, png}) {
    for (int round = 0; round < 300; ++round) {
      std::string damaged = original;
      const std::size_t at = next() % damaged.size();
      // Every third round cuts the file short and keeps at least one byte; the others overwrite a
      // single byte, sometimes with the value it already had.
      if (round % 3 == 0) {
        damaged.resize(at + 1);
      } else {
        damaged[at] = static_cast<char>(next() & 0xFF);
      }
      try {
        const Image image = tools->decode(damaged, ImageDecodeMode::stored);
        // Whatever still decodes must have a buffer that matches its stated size, or later code
        // would read past its end.
        EXPECT_EQ(image.pixels.size(), image.bytes_per_row() * static_cast<std::size_t>(image.height));
        ++decoded;
      } catch (const ImageError& error) {
        EXPECT_NE(error.kind(), ImageError::Kind::unavailable);
      }
    }
  }
  // Most single-byte changes still decode; the check is that none crashes.
  EXPECT_GT(decoded, 0);
}

// Reading the EXIF orientation and telling a metadata-free JPEG from bytes
// alone, on files the test assembles segment by segment.

#include "runtime/image_metadata.h"
#include "unit/vision/test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace test_images;
using runtime::jpeg_holds_only_the_picture;
using runtime::read_exif_orientation;

namespace {

// A minimal JPEG skeleton: the parser needs segment structure, not pixels.
std::string jpeg_of(const std::vector<std::string>& segments_before_scan, const std::string& after_eoi = "") {
  // Binary pieces are built with an explicit length, because a plain literal would end at its
  // first zero byte.
  std::string j("\xFF\xD8", 2);
  for (const auto& s : segments_before_scan) j += s;
  j += jpeg_segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
  // Neither 0xFF in here ends the scan: FF 00 is a data byte and FF D0 a restart, so a reader has
  // to go on until FF D9.
  j += std::string("\x12\xFF\x00\x34\xFF\xD0\x56", 7);  // entropy data with a stuffed byte and a restart
  j += std::string("\xFF\xD9", 2);
  return j + after_eoi;
}

const std::string kJfif = jpeg_segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
const std::string kIcc = jpeg_segment(0xE2, std::string("ICC_PROFILE\0\x01\x01profile", 21));
const std::string kAdobe = jpeg_segment(0xEE, std::string("Adobe\0\x64\0\0\0\0\x02", 12));
// Holds the 0xC0 frame header as well as the tables, so a file built without kTables has no frame
// at all.
const std::string kTables = jpeg_segment(0xDB, std::string(65, '\x01')) + jpeg_segment(0xC0, std::string(15, '\x01')) +
                            jpeg_segment(0xC4, std::string(20, '\x02'));

}  // namespace

TEST(ImageMetadata, OrientationOfJpegFiles) {
  const std::string xmp = jpeg_segment(0xE1, "http://ns.adobe.com/xap/1.0/\0x");
  struct Case {
    const char* name;
    std::string file;
    std::optional<int> want;
  };
  // Values 1 to 8 are accepted, with 0 and 9 as the nearest rejects. Type 4 (LONG) is read like a
  // SHORT, while type 2 (ASCII) gives nothing. The lone TIFF header points to offset 0xF0, 240, in
  // a block of 8 bytes. A TIFF with one entry needs at least 8 + 2 + 12 = 22 bytes, so 16 cannot
  // hold a whole one. The overlong segment announces 0x4000, 16384 bytes, in a file of 10.
  const std::vector<Case> cases = {
      {"little endian 6", jpeg_of({kJfif, exif_app1(tiff_orientation(6)), kTables}), 6},
      {"big endian 8", jpeg_of({exif_app1(tiff_orientation(8, true)), kTables}), 8},
      {"LONG instead of SHORT", jpeg_of({exif_app1(tiff_orientation(3, false, 4))}), 3},
      {"after an XMP block", jpeg_of({xmp, exif_app1(tiff_orientation(5))}), 5},
      {"no EXIF", jpeg_of({kJfif, kTables}), std::nullopt},
      {"value 0", jpeg_of({exif_app1(tiff_orientation(0))}), std::nullopt},
      {"value 9", jpeg_of({exif_app1(tiff_orientation(9))}), std::nullopt},
      {"wrong type", jpeg_of({exif_app1(tiff_orientation(6, false, 2))}), std::nullopt},
      {"IFD beyond the block", jpeg_of({exif_app1(std::string("II*\0\xF0\0\0\0", 8))}), std::nullopt},
      {"entry cut off", jpeg_of({exif_app1(tiff_orientation(6).substr(0, 16))}), std::nullopt},
      {"not a TIFF", jpeg_of({exif_app1("XX*\0\x08\0\0\0")}), std::nullopt},
      {"segment longer than the file",
       std::string("\xFF\xD8\xFF\xE1\x40\x00"
                   "Exif",
                   10),
       std::nullopt},
      {"EXIF after the scan does not count", jpeg_of({kTables}) + exif_app1(tiff_orientation(6)), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The case name is printed on failure, since the loop reports the same line for every row.
    EXPECT_EQ(read_exif_orientation(c.file), c.want) << c.name;
  }
}

TEST(ImageMetadata, OrientationOfPngFiles) {
  const std::string head = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", std::string(13, '\x01'));
  const std::string tail = png_chunk("IDAT", "xx") + png_chunk("IEND", "");
  EXPECT_EQ(read_exif_orientation(head + png_chunk("eXIf", tiff_orientation(7)) + tail), 7);
  EXPECT_EQ(read_exif_orientation(head + tail), std::nullopt);
  // A chunk behind IEND is outside the picture, so its orientation is ignored just like EXIF
  // behind the end of a JPEG.
  EXPECT_EQ(read_exif_orientation(head + tail + png_chunk("eXIf", tiff_orientation(7))), std::nullopt);
  // A chunk length that runs past the end of the file.
  EXPECT_EQ(read_exif_orientation(head + std::string("\x7F\0\0\0eXIf", 8)), std::nullopt);
}

TEST(ImageMetadata, OnlyThePictureMeansNoMetadataSegmentsAndNothingAfterTheEnd) {
  struct Case {
    const char* name;
    std::string file;
    bool clean;
  };
  // JFIF, ICC and Adobe segments count as part of the picture because they affect how it is shown.
  // The marker number alone does not decide: 0xE2 passes with an ICC profile and fails with MPF,
  // and 0xE0 passes only as JFIF. Truncated files and other formats answer false too, so true also
  // means that the structure was read to its end.
  const std::vector<Case> cases = {
      {"JFIF and tables", jpeg_of({kJfif, kTables}), true},
      {"tables only", jpeg_of({kTables}), true},
      {"EXIF", jpeg_of({kJfif, exif_app1(tiff_orientation(1)), kTables}), false},
      {"comment", jpeg_of({kJfif, jpeg_segment(0xFE, "pozn"), kTables}), false},
      {"ICC profile", jpeg_of({kJfif, kIcc, kTables}), true},
      {"Adobe colour transform", jpeg_of({kAdobe, kTables}), true},
      {"APP2 that is no ICC profile", jpeg_of({kJfif, jpeg_segment(0xE2, std::string("MPF\0II*\0", 8)), kTables}),
       false},
      {"APP0 that is no JFIF", jpeg_of({jpeg_segment(0xE0, "JFXX\0thumb")}), false},
      {"video appended after the picture", jpeg_of({kJfif, kTables}, "ftypmp42...."), false},
      {"cut off", jpeg_of({kJfif, kTables}).substr(0, 120), false},
      {"a PNG", std::string("\x89PNG\r\n\x1a\n", 8), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jpeg_holds_only_the_picture(c.file), c.clean) << c.name;
  }
}

TEST(ImageMetadata, DamagedFilesNeverReadOutsideTheirBytes) {
  // Deterministic damage to real structures: flipped bytes, cut-off ends and
  // lengths that point anywhere. Run under the sanitizer build, a read past
  // the buffer fails the test.
  const std::string jpeg = jpeg_of({kJfif, exif_app1(tiff_orientation(6, true)), kTables});
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", std::string(13, '\x01')) +
                          png_chunk("eXIf", tiff_orientation(8)) + png_chunk("IDAT", "xx") + png_chunk("IEND", "");
  // A fixed seed gives the same sequence of damage in each run, so a failing round can be
  // repeated.
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few steps, and the small remainders taken
    // below would show it. Dropping eight of them leaves a 24-bit number.
    return state >> 8;
  };
  for (const std::string& original : {jpeg, png}) {
    for (int round = 0; round < 4000; ++round) {
      std::string damaged = original;
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits; ++e) {
        // The remainder needs a file that is not empty, which the cut below guarantees for the
        // next edit.
        const std::size_t at = next() % damaged.size();
        switch (next() % 3) {
          case 0:
            damaged[at] = static_cast<char>(next() & 0xFF);
            break;
          case 1:
            // 0xFF opens a JPEG marker, so this plants false markers more often than random bytes
            // would.
            damaged[at] = static_cast<char>(0xFF);
            break;
          default:
            // The position is below the size, so this can only shorten the file. Position 0 keeps
            // one byte instead of none.
            damaged.resize(std::max<std::size_t>(1, at));
            break;
        }
      }
      // A heap copy of exactly its size, so that the sanitizer sees any read
      // past the end.
      const std::unique_ptr<char[]> exact(new char[damaged.size()]);
      // A shortened std::string may keep its old capacity, and a read just past its end would then
      // go unnoticed.
      std::memcpy(exact.get(), damaged.data(), damaged.size());
      const std::string_view bytes(exact.get(), damaged.size());
      // Damaged input may give no value, but a value that does come back must be in range. The two
      // results cast to void further down are not judged; those calls run only for the reads they
      // make.
      const auto orientation = read_exif_orientation(bytes);
      if (orientation) {
        EXPECT_GE(*orientation, 1);
        EXPECT_LE(*orientation, 8);
      }
      (void)jpeg_holds_only_the_picture(bytes);
      (void)runtime::estimate_jpeg_quality(bytes);
      if (const auto stripped = runtime::jpeg_without_metadata(bytes)) {
        // A damaged JPEG may come out up to two bytes longer than it went in; the PNG check below
        // allows no growth.
        EXPECT_LE(stripped->size(), bytes.size() + 2);
        // Stripping must be stable: a second pass has to accept the output of the first and return
        // the same bytes.
        EXPECT_EQ(runtime::jpeg_without_metadata(*stripped), stripped);
      }
      if (const auto stripped = runtime::png_without_metadata(bytes)) {
        EXPECT_LE(stripped->size(), bytes.size());
      }
    }
  }
}

TEST(ImageMetadata, JpegWithoutMetadataKeepsThePictureSegmentsByteForByte) {
  const std::string exif = exif_app1(tiff_orientation(1));
  const std::string xmp = jpeg_segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
  const std::string iptc = jpeg_segment(0xED, "Photoshop 3.0");
  const std::string comment = jpeg_segment(0xFE, "pozn");
  const std::string thumbnail = jpeg_segment(0xE0, std::string("JFXX\0\x10thumb", 11));
  const std::string maker = jpeg_segment(0xE9, "maker");
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"every kind of metadata",
       jpeg_of({kJfif, thumbnail, exif, xmp, kIcc, iptc, maker, comment, kAdobe, kTables}, "trailer"),
       jpeg_of({kJfif, kIcc, kAdobe, kTables})},
      {"nothing to drop", jpeg_of({kJfif, kIcc, kTables}), jpeg_of({kJfif, kIcc, kTables})},
      // Between the scans of a progressive picture.
      {"comment after the scan", jpeg_of({kTables}).insert(jpeg_of({kTables}).size() - 2, comment), jpeg_of({kTables})},
      {"cut off", jpeg_of({kJfif, exif, kTables}).substr(0, 150), std::nullopt},
      {"no end marker", jpeg_of({kJfif, exif, kTables}).substr(0, jpeg_of({kJfif, exif, kTables}).size() - 2),
       std::nullopt},
      {"no frame", jpeg_of({kJfif, exif}), std::nullopt},
      {"length past the end",
       std::string("\xFF\xD8\xFF\xE1\x40\x00"
                   "Exif",
                   10),
       std::nullopt},
      {"a PNG", std::string("\x89PNG\r\n\x1a\n", 8), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::jpeg_without_metadata(c.file), c.want) << c.name;
    std::vector<std::string_view> pieces;
    ASSERT_EQ(runtime::jpeg_without_metadata_pieces(c.file, pieces), c.want.has_value()) << c.name;
    if (!c.want) {
      continue;
    }
    std::string joined;
    for (const std::string_view piece : pieces) joined.append(piece);
    EXPECT_EQ(joined, *c.want) << c.name;
    const char* const begin = c.file.data();
    const char* const end = begin + c.file.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // The file's own bytes, but for an end marker it lost with a dropped last segment.
      const bool inside = pieces[i].data() >= begin && pieces[i].data() + pieces[i].size() <= end;
      EXPECT_TRUE(inside || (i + 1 == pieces.size() && pieces[i] == std::string_view("\xFF\xD9", 2))) << c.name;
      // Adjacent pieces are one.
      if (i > 0) {
        EXPECT_NE(pieces[i - 1].data() + pieces[i - 1].size(), pieces[i].data()) << c.name;
      }
    }
    if (*c.want == c.file) {
      EXPECT_EQ(pieces.size(), 1u) << c.name;
    }
  }
}

TEST(ImageMetadata, ColourProfileSegmentsGoRightAfterTheHeader) {
  // Two profile segments, as a large profile is split over several. Both must come back, in file
  // order and without the EXIF block before them.
  const std::string source = jpeg_of({kJfif, exif_app1(tiff_orientation(6)), kIcc, kIcc, kTables});
  EXPECT_EQ(runtime::jpeg_colour_profile_segments(source), kIcc + kIcc);
  EXPECT_EQ(runtime::jpeg_with_segments(jpeg_of({kJfif, kTables}), kIcc), jpeg_of({kJfif, kIcc, kTables}));
  // Without a JFIF header the profile goes directly behind the start marker, ahead of the Adobe
  // segment.
  EXPECT_EQ(runtime::jpeg_with_segments(jpeg_of({kAdobe, kTables}), kIcc), jpeg_of({kIcc, kAdobe, kTables}));
  // No profile gives an empty result.
  EXPECT_EQ(runtime::jpeg_colour_profile_segments(jpeg_of({kJfif, kTables})), "");
}

TEST(ImageMetadata, PngWithoutMetadataDropsTextChunksAndChecksEveryCrc) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  const std::string ihdr = png_chunk("IHDR", std::string(13, '\x01'));
  const std::string idat = png_chunk("IDAT", "pixels");
  const std::string iend = png_chunk("IEND", "");
  // Gamma 0xB18F, 45455, changes how the pixels are shown, so this chunk has to survive.
  const std::string gamma = png_chunk("gAMA", std::string("\0\0\xB1\x8F", 4));
  std::string bad_crc = idat;
  // A chunk ends with its CRC, so flipping one bit of the last byte spoils the checksum and leaves
  // the data intact.
  bad_crc.back() ^= 0x01;
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> want;
  };
  // Text is dropped on either side of IDAT, and bytes behind IEND go as well. A wrong CRC, a
  // missing IEND or a chunk ahead of IHDR rejects the whole file instead of giving a partial copy.
  // The chunk past the end announces 0x1000, 4096 bytes, with none following.
  const std::vector<Case> cases = {
      {"all five kinds",
       signature + ihdr + png_chunk("tIME", "1234567") + gamma + png_chunk("tEXt", std::string("a\0b", 3)) +
           png_chunk("zTXt", "z") + png_chunk("iTXt", "i") + png_chunk("eXIf", tiff_orientation(1)) + idat +
           png_chunk("tEXt", "late") + iend + "trailer",
       signature + ihdr + gamma + idat + iend},
      {"nothing to drop", signature + ihdr + gamma + idat + iend, signature + ihdr + gamma + idat + iend},
      {"wrong CRC", signature + ihdr + bad_crc + iend, std::nullopt},
      {"no end chunk", signature + ihdr + idat, std::nullopt},
      {"header not first", signature + gamma + ihdr + idat + iend, std::nullopt},
      {"chunk past the end", signature + ihdr + std::string("\0\0\x10\0IDAT", 8), std::nullopt},
      {"a JPEG", jpeg_of({kTables}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::png_without_metadata(c.file), c.want) << c.name;
  }
}

/*
 * Turns file bytes into editor text and back. Reading settles the encoding and reduces all line
 * breaks to LF; saving reverses the line breaks and always writes UTF-8. A save checks JSON before
 * touching the disk, then writes with a backup, and tries once more without it if only the backup
 * failed.
 */
#include "launcher/text_file.h"

#include "runtime/json_file.h"
#include "runtime/safe_write.h"
#include "runtime/text.h"

#include <array>
#include <cstdint>

namespace launcher {

namespace {

// Code points of the bytes 0x80-0xFF.
constexpr std::array<std::uint16_t, 128> kWindows1250 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Up to three bytes, which is enough for the 16-bit entries of the table: 0x0161 becomes C5 A1 and
// 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string lower_extension(const fs::path& path) {
  return runtime::ascii_lower(runtime::path_to_utf8(path.extension()));
}

// Appends to the whole name: "a.json" becomes "a.json.bak", where replacing the extension would
// give "a.bak".
fs::path with_suffix(const fs::path& path, const char* suffix) {
  fs::path result = path;
  result += suffix;
  return result;
}

}  // namespace

std::string decode_windows_1250(std::string_view bytes) {
  std::string out;
  // Room for some two- and three-byte characters; the string still grows if there are more.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    append_utf8(out, b < 0x80 ? b : kWindows1250[b - 0x80]);
  }
  return out;
}

std::string normalize_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // A CR LF pair is one break, so its LF is skipped: "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// UTF-8 is tried first because the test can fail, while any bytes at all decode as Windows-1250.
// Plain ASCII and an empty file count as UTF-8.
DecodedText decode_text_file(std::string_view bytes) {
  DecodedText result;
  if (runtime::is_valid_utf8(bytes)) {
    // The mark would otherwise show up as a character at the start of the text. encode_for_save()
    // does not put it back.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      bytes.remove_prefix(3);
    }
    result.text = normalize_line_breaks(bytes);
  } else {
    result.text = normalize_line_breaks(decode_windows_1250(bytes));
    result.from_windows_1250 = true;
  }
  return result;
}

bool is_editable_file(const fs::path& path) {
  const std::string ext = lower_extension(path);
  return ext == ".txt" || ext == ".json";
}

bool is_json_file(const fs::path& path) {
  return lower_extension(path) == ".json";
}

std::string encode_for_save(std::string_view text) {
  // Brought to LF first, or a CR LF already in the text would become CR CR LF.
  const std::string lf = normalize_line_breaks(text);
  std::string out;
  out.reserve(lf.size() + lf.size() / 16);
  for (const char c : lf) {
    if (c == '\n') {
      out.push_back('\r');
    }
    out.push_back(c);
  }
  return out;
}

SaveOutcome save_text_file(const fs::path& path, std::string_view text) {
  // Parsed only to learn whether it is valid; what gets written is the user's own text, with its
  // layout kept.
  if (is_json_file(path)) {
    try {
      (void)runtime::parse_json_text(text);
    } catch (const std::exception& error) {
      return {SaveOutcome::Kind::invalid_json, error.what()};
    }
  }
  const std::string bytes = encode_for_save(text);
  runtime::SafeWriteOptions options;
  options.keep_backup = true;
  try {
    runtime::write_file_safely(path, bytes, options);
  } catch (const runtime::SafeWriteError& error) {
    // The path in the error tells which step failed. Only trouble with the backup earns a second
    // try; for any other path the save has failed.
    if (error.path() != with_suffix(path, ".bak")) {
      return {SaveOutcome::Kind::failed, error.what()};
    }
    // The backup is a courtesy: a "<file>.bak" that cannot be replaced
    // (a folder of that name, say) must not stop the save.
    try {
      options.keep_backup = false;
      runtime::write_file_safely(path, bytes, options);
    } catch (const runtime::SafeWriteError& second) {
      return {SaveOutcome::Kind::failed, second.what()};
    }
  }
  return {};
}

}  // namespace launcher

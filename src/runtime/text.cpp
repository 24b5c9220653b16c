#include "runtime/text.h"
#include "runtime/qt_text.h"

#include "platform/platform.h"

#include <QString>
#include <QStringDecoder>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace runtime {

namespace {

std::string to_std(const QString& text) {
  return text.toStdString();
}

}  // namespace

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  // Fast path for the common ASCII blanks; the Unicode path covers the rest.
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\n' || text[begin] == '\r' ||
                         text[begin] == '\f' || text[begin] == '\v')) {
    ++begin;
  }
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' ||
                         text[end - 1] == '\r' || text[end - 1] == '\f' || text[end - 1] == '\v')) {
    --end;
  }
  const std::string_view inner = text.substr(begin, end - begin);
  // A byte with the high bit set at either end may belong to a Unicode blank, such as U+00A0,
  // stored as C2 A0. Only then is the conversion to QString worth its cost.
  const bool edge_non_ascii = !inner.empty() && ((static_cast<unsigned char>(inner.front()) & 0x80) != 0 ||
                                                 (static_cast<unsigned char>(inner.back()) & 0x80) != 0);
  if (!edge_non_ascii) {
    return std::string(inner);
  }
  return to_std(qtext(inner).trimmed());
}

bool is_blank(std::string_view text) {
  return trim(text).empty();
}

std::string to_lower(std::string_view text) {
  return to_std(qtext(text).toLower());
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::string full_case_fold(std::string_view text) {
  const QString source = qtext(text);
  if (source.isEmpty()) {
    return {};
  }
  // Folding can grow a text (one "ß" becomes "ss"); three times the length
  // covers every expansion Unicode defines.
  std::u16string folded(static_cast<std::size_t>(source.size()) * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  // The returned length leaves out the terminating zero, for which the buffer has its one extra
  // unit. If ICU fails, Qt's own folding stands in.
  const int32_t n =
      u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), reinterpret_cast<const UChar*>(source.utf16()),
                    static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) {
    return to_std(source.toCaseFolded());
  }
  return to_std(QString::fromUtf16(folded.data(), n));
}

std::string nfkd(std::string_view text) {
  // A letter with an accent comes apart: "č" becomes "c" followed by the combining caron U+030C.
  return to_std(qtext(text).normalized(QString::NormalizationForm_KD));
}

std::string utf8_with_replacement(std::string_view bytes) {
  if (is_valid_utf8(bytes)) {
    return std::string(bytes);
  }
  return to_std(qtext(bytes));
}

bool is_valid_utf8(std::string_view bytes) {
  // Stateless makes a sequence cut off at the end of the input count as an error, instead of being
  // kept for a next call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding runs when the result is converted to QString, so this variable is needed although
  // its text is not used, and hasError() must come after it.
  const QString decoded = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr stops at the end of a text shorter than the prefix, so such a text compares unequal
  // instead of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  // Without this check the subtraction below would wrap around for a suffix longer than the text.
  if (suffix.size() > text.size()) {
    return false;
  }
  return to_lower(text.substr(text.size() - suffix.size())) == to_lower(suffix);
}

// Empty parts are kept: n separators give n + 1 parts, "1..2" gives "1", "" and "2", and an empty
// text gives one empty part.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += parts[i];
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop below would not end.
  if (from.empty()) {
    return text;
  }
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Going on behind the inserted text keeps a replacement that contains the pattern from being
    // replaced again.
    pos += to.size();
  }
  return text;
}

fs::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  // The char8_t text tells the path that this is UTF-8; a plain char text would be read in the
  // system's narrow encoding.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
  return fs::path(std::string(text));
#endif
}

std::string path_to_utf8(const fs::path& path) {
#ifdef _WIN32
  const std::u8string u8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
#else
  return path.string();
#endif
}

fs::path path_from_config_text(std::string_view text) {
  std::string value = trim(text);
#ifndef _WIN32
  value = replace_all(std::move(value), "\\", "/");
#endif
  return expand_user(path_from_utf8(value));
}

fs::path expand_user(const fs::path& path) {
  const std::string text = path_to_utf8(path);
  if (text.empty() || text[0] != '~') {
    return path;
  }
  if (text.size() == 1) {
    return path_from_utf8(platform::home_dir());
  }
  if (text[1] == '/' || text[1] == '\\') {
    // The slash is dropped with the tilde, because a right side that starts with a slash would
    // replace the home folder instead of extending it. A form such as "~name" falls through and
    // stays unchanged.
    return path_from_utf8(platform::home_dir()) / path_from_utf8(text.substr(2));
  }
  return path;
}

fs::path resolve_path(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) {
    absolute = path;
  }
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) {
    // This fallback removes ".." by text alone, without following symbolic links.
    return absolute.lexically_normal();
  }
  return resolved;
}

std::string windows_normcase(const fs::path& path) {
  // Resolving comes before lower-casing, since on a case-sensitive file system the lower-cased
  // path could name another file.
  std::string text = to_lower(path_to_utf8(resolve_path(path)));
  for (char& c : text) {
    if (c == '/') {
      c = '\\';
    }
  }
  return text;
}

std::string read_file_bytes(const fs::path& path) {
  std::string bytes;
  read_file_bytes_into(path, bytes);
  return bytes;
}

void read_file_bytes_into(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + path_to_utf8(path) + "'");
  }
  // The size is a hint only (files of the system say 0, a file can grow):
  // one byte more is asked for, and the string grows while reads fill it. A
  // read larger than the stream's buffer goes straight into the string.
  std::error_code ec;
  const std::uintmax_t hint = fs::file_size(path, ec);
  std::size_t want = ec ? 64 * 1024 : static_cast<std::size_t>(hint) + 1;
  std::size_t got = 0;
  for (;;) {
    bytes.resize(got + want);
    in.read(bytes.data() + got, static_cast<std::streamsize>(want));
    const auto n = static_cast<std::size_t>(in.gcount());
    got += n;
    if (in.bad()) {
      throw std::runtime_error("read error: '" + path_to_utf8(path) + "'");
    }
    if (n < want) {
      break;
    }
    want = std::max<std::size_t>(got, 64 * 1024);
  }
  bytes.resize(got);
}

namespace {

// Bytes of a break or control character starting at i, and whether it is a
// break; 0 when the character there is neither.
std::size_t special_at(std::string_view text, std::size_t i, bool& is_break) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) {
    if (c == '\t') {
      return 0;
    }
    is_break = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C;
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      return 2;
    }
    return 1;
  }
  if (c == 0xC2 && i + 1 < text.size()) {
    const auto d = static_cast<unsigned char>(text[i + 1]);
    if (d >= 0x80 && d <= 0x9F) {
      is_break = d == 0x85;
      return 2;
    }
  }
  if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto d = static_cast<unsigned char>(text[i + 2]);
    if (d == 0xA8 || d == 0xA9) {
      is_break = true;
      return 3;
    }
  }
  return 0;
}

}  // namespace

std::string one_line(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    bool is_break = false;
    const std::size_t length = special_at(text, i, is_break);
    if (length == 0) {
      ++i;
      continue;
    }
    if (out.empty()) {
      out.reserve(text.size() + 8);
    }
    out.append(text.substr(copied, i - copied));
    out.append(is_break ? LINE_BREAK_MARK : CONTROL_MARK);
    i += length;
    copied = i;
  }
  if (copied == 0) {
    return std::string(text);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace runtime

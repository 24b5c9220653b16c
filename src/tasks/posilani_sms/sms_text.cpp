#include "tasks/posilani_sms/sms_text.h"

#include "runtime/crypto.h"
#include "runtime/qt_text.h"
#include "runtime/text.h"

#include <QChar>
#include <QDate>
#include <QString>

#include <cstdio>

namespace tasks::posilani_sms {

namespace {

// Trim and one blank for every run of white space.
QString collapse_white_space(const QString& text) {
  return text.simplified();
}

}  // namespace

// One pass from left to right: inserted values are not scanned again, so a brace inside a value
// stays plain text.
std::string fill_sms_template(std::string_view text, const std::map<std::string, std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      // Doubled braces are tested before placeholders, so "{{a}}" gives "{a}" and no lookup of
      // "a".
      if (i + 1 < text.size() && text[i + 1] == '{') {
        out.push_back('{');
        ++i;
        continue;
      }
      const std::size_t close = text.find('}', i + 1);
      const std::size_t nested = text.find('{', i + 1);
      // Another opening brace before the closing one means this one is unpaired: "{a{b}" fails at
      // position 1. Positions count bytes from 1.
      if (close == std::string_view::npos || (nested != std::string_view::npos && nested < close)) {
        throw TemplateError("Šablona SMS obsahuje nepárovou složenou závorku '{' na pozici " + std::to_string(i + 1) +
                            ".");
      }
      const std::string name(text.substr(i + 1, close - i - 1));
      if (const auto found = values.find(name); found != values.end()) {
        out += found->second;
      }
      // Continues behind the closing brace after the loop's own ++i; otherwise that brace would be
      // reported as unpaired.
      i = close;
    } else if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        out.push_back('}');
        ++i;
        continue;
      }
      throw TemplateError("Šablona SMS obsahuje nepárovou složenou závorku '}' na pozici " + std::to_string(i + 1) +
                          ".");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string normalize_phone(std::string_view phone) {
  std::string compact;
  // Checked as QChar rather than as bytes, so a no-break space is dropped like an ordinary one.
  for (const QChar ch : runtime::qtext(phone)) {
    if (!ch.isSpace()) {
      compact += QString(ch).toStdString();
    }
  }
  if (compact.empty()) {
    return {};
  }
  // Needs the blanks gone: "00 420" is recognised as a prefix only once it reads "00420".
  if (runtime::starts_with(compact, "00")) {
    compact = "+" + compact.substr(2);
  }
  std::string digits;
  for (const char c : compact) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    }
  }
  // compact is not empty here. A bare "00" has become "+", has no digits and gives empty text.
  if (compact[0] == '+') {
    return digits.empty() ? std::string() : "+" + digits;
  }
  return digits;
}

std::string normalize_name(std::string_view name) {
  const std::string trimmed = runtime::trim(name);
  const std::size_t comma = trimmed.find(',');
  if (comma == std::string::npos) {
    return trimmed;
  }
  const std::string first = runtime::trim(std::string_view(trimmed).substr(0, comma));
  const std::string second = runtime::trim(std::string_view(trimmed).substr(comma + 1));
  // With nothing on one side of the comma there is nothing to swap, so "A," stays "A,".
  if (first.empty() || second.empty()) {
    return trimmed;
  }
  return second + " " + first;
}

std::string normalize_identity_text(std::string_view text, bool fold_case) {
  const std::string collapsed = collapse_white_space(runtime::qtext(text)).toStdString();
  return fold_case ? runtime::full_case_fold(collapsed) : collapsed;
}

std::string clean_socket(std::string_view code) {
  const std::string collapsed = collapse_white_space(runtime::qtext(code)).toStdString();
  static constexpr std::string_view strip = ".,;:()[]{}";
  const std::size_t begin = collapsed.find_first_not_of(strip);
  if (begin == std::string::npos) {
    return {};
  }
  // Cannot fail, since begin has already found a character to keep. Punctuation inside the code
  // survives: "(A.12)," gives "A.12".
  const std::size_t end = collapsed.find_last_not_of(strip);
  return collapsed.substr(begin, end - begin + 1);
}

std::string normalize_message_content(std::string_view content) {
  // CR LF goes first; replacing CR first would turn each CR LF into two line breaks.
  std::string text = runtime::replace_all(runtime::replace_all(std::string(content), "\r\n", "\n"), "\r", "\n");
  std::string spaced;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t';
    // Looks at the last character written. Tabs are written as blanks, so a mixed run of tabs and
    // blanks also shrinks to one.
    if (blank && !spaced.empty() && spaced.back() == ' ') {
      continue;
    }
    spaced.push_back(blank ? ' ' : c);
  }
  std::string lines;
  std::size_t newlines = 0;
  for (const char c : spaced) {
    newlines = c == '\n' ? newlines + 1 : 0;
    // Two line breaks in a row make one empty line, so "a\n\n\n\nb" becomes "a\n\nb".
    if (newlines <= 2) {
      lines.push_back(c);
    }
  }
  return runtime::trim(lines);
}

std::string build_request_identity(const RequestIdentityInput& input) {
  std::string phone = normalize_phone(input.phone_cell);
  if (phone.empty()) {
    // A cell without digits keeps its text, so that such jobs do not all share an empty phone.
    phone = normalize_identity_text(input.phone_cell, false);
  }
  std::string date = normalize_identity_text(input.date, false);
  if (date.empty()) {
    // With an empty date the same job gets another identity on another day.
    date = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
  }
  return "phone=" + phone + "|date=" + date + "|time=" + normalize_identity_text(input.time_window, false) +
         "|name=" + normalize_identity_text(input.name, true) +
         "|address=" + normalize_identity_text(input.address, true) +
         "|template=" + normalize_identity_text(input.template_name, true) +
         "|socket=" + normalize_identity_text(input.socket, true);
}

std::string request_id_for(std::string_view identity) {
  return runtime::crypto::hex(runtime::crypto::sha1(identity)).substr(0, 32);
}

std::string quote_log_text(std::string_view text) {
  const QString value = runtime::qtext(text);
  const bool has_single = value.contains('\'');
  const bool has_double = value.contains('"');
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  for (qsizetype i = 0; i < value.size(); ++i) {
    char32_t cp = value[i].unicode();
    // Joins a surrogate pair into one code point, so it is tested and escaped as one character.
    if (value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(value[i], value[i + 1]);
      ++i;
    }
    if (cp == '\\' || cp == static_cast<char32_t>(quote)) {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F || !QChar::isPrint(cp)) {
      // The longest escape is "\U" with eight digits, 11 bytes with the terminator.
      char buffer[16];
      if (cp < 0x100) {
        std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(cp));
      } else if (cp < 0x10000) {
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
      } else {
        std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(cp));
      }
      out += buffer;
    } else {
      out += QString::fromUcs4(&cp, 1).toStdString();
    }
  }
  out.push_back(quote);
  return out;
}

}  // namespace tasks::posilani_sms

/*
 * Turns a web app response into a printable text, a verdict and a one-line summary. HTML pages are
 * cut down to their message with patterns and reference decoding, while JSON answers are read
 * through small member helpers. Those helpers treat a missing key and a value of the wrong type
 * alike as absent, so an unexpected answer loses details instead of raising an error. classify
 * relies on operational_issue, which makes a failed or skipped mail import an error of the whole
 * run even if the web app reports itself as ok.
 */
#include "tasks/google_script_automatika_a_slozky/web_app_answer.h"

#include "runtime/qt_text.h"
#include "runtime/text.h"

#include <QRegularExpression>
#include <QString>

#include <array>
#include <utility>

namespace tasks::google_script_automatika_a_slozky {

namespace {

using runtime::Json;

// The pointer leads into the given object, so that object must outlive it and stay unchanged. A
// value that is no object has no members and gives nullptr.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const Json* object_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

// Has three outcomes, which is why callers compare with == false or == true: an absent value
// satisfies neither. The text "false" is no boolean and counts as absent.
std::optional<bool> boolean_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Integers only: 3.0 is a float in JSON terms and counts as absent.
std::optional<std::string> integer_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !(value->is_number_integer() || value->is_number_unsigned())) return std::nullopt;
  // Returned as text because the number is only ever placed in messages.
  return value->dump();
}

// Absent, not a text and blank all come back as an empty string, so callers need a single test.
std::string text_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return {};
  return runtime::trim(value->get_ref<const std::string&>());
}

// Writes one code point as one to four bytes. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 |
// 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
  // Zero, surrogates and values beyond Unicode become the replacement character, so a numeric
  // reference cannot put a NUL or invalid UTF-8 into the output.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    code = 0xFFFD;
  }
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The named references that error and sign-in pages use; the rest of the
// HTML table is not worth carrying for a one-line message.
constexpr std::array<std::pair<std::string_view, char32_t>, 22> NAMED_REFERENCES = {{
    {"amp", U'&'},      {"lt", U'<'},      {"gt", U'>'},       {"quot", U'"'},    {"apos", U'\''},   {"nbsp", 0x00A0},
    {"copy", 0x00A9},   {"reg", 0x00AE},   {"laquo", 0x00AB},  {"raquo", 0x00BB}, {"ndash", 0x2013}, {"mdash", 0x2014},
    {"hellip", 0x2026}, {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"sbquo", 0x201A}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
    {"bdquo", 0x201E},  {"euro", 0x20AC},  {"middot", 0x00B7}, {"times", 0x00D7},
}};

// The decoded reference at text[0] == '&', and its length; absent when the
// text there is no complete reference.
std::optional<std::pair<char32_t, std::size_t>> reference_at(std::string_view text) {
  const auto end = text.find(';', 1);
  // The limit keeps an ordinary ampersand from being paired with a semicolon much further on in
  // the text.
  if (end == std::string_view::npos || end > 40) return std::nullopt;
  const std::string_view inner = text.substr(1, end - 1);
  if (inner.empty()) return std::nullopt;
  if (inner[0] == '#') {
    const bool hex = inner.size() > 1 && (inner[1] == 'x' || inner[1] == 'X');
    // Skips "#x" or "#". For "&#65;" the digits are "65", the code runs through 6 to 65, which is
    // "A", and the length returned is 5.
    const std::string_view digits = inner.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    char32_t code = 0;
    bool too_large = false;
    for (const char c : digits) {
      int value = -1;
      if (c >= '0' && c <= '9')
        value = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
      if (value < 0) return std::nullopt;
      // The arithmetic stops once the code has passed the Unicode range, so a long number cannot
      // wrap round to a valid character. The remaining digits are still checked, since a wrong one
      // makes the whole reference invalid.
      if (!too_large) {
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
        too_large = code > 0x10FFFF;
      }
    }
    return std::make_pair(too_large ? char32_t{0xFFFD} : code, end + 1);
  }
  // Names must match in case as well: "&amp;" is decoded, "&AMP;" stays as it is.
  for (const auto& [name, code] : NAMED_REFERENCES) {
    if (inner == name) return std::make_pair(code, end + 1);
  }
  return std::nullopt;
}

// Tags are removed before references are decoded; the other way round, an escaped "&lt;b&gt;"
// would become a tag and vanish from the message. Each tag leaves a blank, so "a<br>b" reads "a b"
// and not "ab".
std::string clean_fragment(const QString& fragment) {
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  QString text = fragment;
  text.replace(tag, QStringLiteral(" "));
  text.replace(blanks, QStringLiteral(" "));
  return runtime::trim(decode_html_references(text.toStdString()));
}

}  // namespace

// Either sign is enough: the content type, or a body that starts like an HTML page after leading
// white space, whatever type was declared.
bool is_html_answer(std::string_view content_type, std::string_view body) {
  if (runtime::ascii_lower(content_type).find("text/html") != std::string::npos) {
    return true;
  }
  const auto first = body.find_first_not_of(" \t\r\n\f\v");
  // 14 characters are exactly the length of "<!doctype html", the longer of the two beginnings
  // compared.
  const std::string start =
      first == std::string_view::npos ? std::string() : runtime::ascii_lower(body.substr(first, 14));
  return start.starts_with("<!doctype html") || start.starts_with("<html");
}

// Makes a single pass and never reads its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<".
std::string decode_html_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      if (const auto reference = reference_at(text.substr(i))) {
        append_utf8(out, reference->first);
        i += reference->second;
        continue;
      }
    }
    // An ampersand that starts no complete reference is copied like any other character.
    out += text[i++];
  }
  return out;
}

// Tries the sources from the most to the least specific: the exception box, a div of class header,
// then the page title. Gives an empty string when none of them holds text.
std::string html_message(std::string_view html) {
  constexpr auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
  // The box in which the script host shows an exception of the script.
  static const QRegularExpression error_box(
      QStringLiteral(R"(<div\b[^>]*?\sstyle\s*=\s*(["'])text-align:center;font-family:monospace;)"
                     R"(margin:50px auto 0;max-width:600px\1[^>]*>(.*?)</div\s*>)"),
      options);
  // "header" has to be a whole class name: class="page header" matches, class="page-header" does
  // not. Group 1 holds the quote so that the same one must close the attribute, which puts the
  // content in group 2; the title pattern has no quote and uses group 1.
  static const QRegularExpression header_div(
      QStringLiteral(R"(<div\b[^>]*?\sclass\s*=\s*(["'])(?:[^"'>]*\s)?header(?:\s[^"'>]*)?\1[^>]*>(.*?)</div\s*>)"),
      options);
  static const QRegularExpression title(QStringLiteral(R"(<title\b[^>]*>(.*?)</title\s*>)"), options);

  const QString page = runtime::qtext(html);
  for (const auto* pattern : {&error_box, &header_div}) {
    const auto match = pattern->match(page);
    if (match.hasMatch()) {
      // A match that holds nothing but markup or blanks does not end the search; the next pattern
      // gets its turn.
      if (std::string text = clean_fragment(match.captured(2)); !text.empty()) return text;
    }
  }
  const auto match = title.match(page);
  return match.hasMatch() ? clean_fragment(match.captured(1)) : std::string();
}

// Nothing means that the body is not JSON, whereas a body of "null" gives a JSON null value.
std::optional<Json> parse_answer(std::string_view body) {
  try {
    return runtime::parse_json_text(body);
  } catch (const runtime::JsonParseError&) {
    return std::nullopt;
  }
}

std::string answer_text(std::string_view content_type, std::string_view body) {
  // Invalid bytes are replaced first, so all the branches below work on valid UTF-8.
  const std::string text = runtime::utf8_with_replacement(body);
  if (is_html_answer(content_type, text)) {
    std::string message = html_message(text);
    return message.empty() ? std::string("WebApp vrátila HTML stránku místo JSON odpovědi.") : message;
  }
  if (const auto answer = parse_answer(text)) {
    // An object is written out afresh in compact form, which drops the line breaks and indentation
    // of the body.
    return answer->is_object() ? answer->dump() : runtime::json_text_form(*answer);
  }
  return runtime::trim(text);
}

// Explains why the mail import did not do its work, or gives nothing when it has no complaint or
// is not mentioned. An explicit "ok": false is looked at before "skipped", so a failed import
// reports its error even when both are set.
std::optional<std::string> operational_issue(const Json& answer) {
  const Json* result = object_member(answer, "result");
  const Json* import = result != nullptr ? object_member(*result, "mailImport") : nullptr;
  if (import == nullptr) {
    return std::nullopt;
  }
  if (boolean_member(*import, "ok") == false) {
    std::string error = text_member(*import, "error");
    return error.empty() ? std::string("Import mailu selhal.") : error;
  }
  // An absent value also differs from true, so only an explicit "skipped": true goes on from here.
  if (boolean_member(*import, "skipped") != true) {
    return std::nullopt;
  }
  std::string reason = text_member(*import, "reason");
  if (reason.empty()) reason = "mail_import_skipped";
  std::string base_date = text_member(*import, "baseDate");
  // The import's own date comes first, then the label of the whole run, then a placeholder, so the
  // messages below are never left without a date text.
  if (base_date.empty()) base_date = text_member(*result, "dateLabel");
  if (base_date.empty()) base_date = "(neznámé)";
  if (reason == "no_email_threads") {
    std::string issue = "Import mailu nic nenašel. Datum v B1: " + base_date;
    // With baseDate "1.3.2025" and searchedThreads 0 the text ends in "Datum v B1: 1.3.2025 |
    // nalezená vlákna: 0"; without the number the last part is left out.
    if (const auto threads = integer_member(*import, "searchedThreads")) {
      issue += " | nalezená vlákna: " + *threads;
    }
    return issue;
  }
  if (reason == "no_matching_email") {
    return "Import mailu nenašel odpovídající předmět pro datum od " + base_date + ".";
  }
  return "Import mailu byl přeskočen: " + reason;
}

// Only an explicit sign turns the verdict away from success, so an answer without "ok", or one
// that is no object, passes.
Verdict classify(const Json& answer) {
  if (!answer.is_object()) {
    return Verdict::success;
  }
  if (boolean_member(answer, "ok") == false) {
    return Verdict::error;
  }
  if (const Json* result = object_member(answer, "result")) {
    // Tested before the run's own "skipped", so errors win. A result with "ok": true whose
    // mailImport has "skipped": true is an error, while "skipped": true on the result itself,
    // without an import problem, is merely skipped.
    if (boolean_member(*result, "ok") == false || operational_issue(answer)) {
      return Verdict::error;
    }
    if (boolean_member(*result, "skipped") == true) {
      return Verdict::skipped;
    }
  }
  return Verdict::success;
}

// Each section adds its part only if it has something to tell. A result with dateLabel "1.3.2025"
// and calendar created 2 gives "datum 1.3.2025 | kalendář +2 / existuje 0"; without a result the
// line is empty.
std::string summary_line(const Json& answer) {
  const Json* result = object_member(answer, "result");
  if (result == nullptr) {
    return {};
  }
  std::vector<std::string> parts;
  if (const std::string date = text_member(*result, "dateLabel"); !date.empty()) {
    parts.push_back("datum " + date);
  }
  if (const Json* import = object_member(*result, "mailImport")) {
    // Decided before writtenBlocks is read, so a skipped import never shows a block count.
    if (boolean_member(*import, "skipped") == true) {
      const std::string reason = text_member(*import, "reason");
      if (reason == "no_email_threads") {
        const auto threads = integer_member(*import, "searchedThreads");
        parts.push_back(threads ? "mail žádná vlákna (" + *threads + ")" : std::string("mail žádná vlákna"));
      } else if (reason == "no_matching_email") {
        const std::string base_date = text_member(*import, "baseDate");
        parts.push_back(base_date.empty() ? std::string("mail bez shody") : "mail bez shody od " + base_date);
      } else if (!reason.empty()) {
        parts.push_back("mail přeskočen: " + reason);
      } else {
        parts.push_back("mail přeskočen");
      }
    } else if (const auto blocks = integer_member(*import, "writtenBlocks")) {
      parts.push_back("mail bloky " + *blocks);
    }
  }
  if (const Json* calendar = object_member(*result, "calendar")) {
    const auto created = integer_member(*calendar, "created");
    const auto existing = integer_member(*calendar, "alreadyExisting");
    // One number is enough to show the section, with the absent one written as 0; if both are
    // absent it is left out, so no zeros are claimed that the web app did not report.
    if (created || existing) {
      parts.push_back("kalendář +" + created.value_or("0") + " / existuje " + existing.value_or("0"));
    }
  }
  if (const Json* contacts = object_member(*result, "contacts")) {
    const auto created = integer_member(*contacts, "created");
    const auto archived = integer_member(*contacts, "archived");
    const auto duplicates = integer_member(*contacts, "deletedDuplicates");
    // Follows the same rule as the calendar, over three numbers.
    if (created || archived || duplicates) {
      parts.push_back("kontakty +" + created.value_or("0") + " / archiv " + archived.value_or("0") + " / duplicity " +
                      duplicates.value_or("0"));
    }
  }
  return runtime::join(parts, " | ");
}

}  // namespace tasks::google_script_automatika_a_slozky

#include "tasks/posilani_sms/socket_detection.h"

#include "runtime/errors.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/text.h"
#include "tasks/posilani_sms/sms_text.h"

namespace tasks::posilani_sms {

namespace {

// Counted from 0, so the search for bare tokens starts at index 6.
constexpr std::size_t kPhoneColumn = 5;

QRegularExpression compile(const std::string& pattern, bool whole) {
  const QString text = QString::fromStdString(pattern);
  // Anchoring makes the pattern cover the whole text instead of a part of it. The Unicode option
  // lets \w and \d match beyond ASCII.
  QRegularExpression re(whole ? QRegularExpression::anchoredPattern(text) : text,
                        QRegularExpression::UseUnicodePropertiesOption);
  if (!re.isValid()) {
    throw runtime::UserError("regex '" + pattern + "' se nedá přeložit: " + re.errorString().toStdString());
  }
  re.optimize();
  return re;
}

bool only_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

SocketPatterns compile_socket_patterns(const runtime::Json& regex_config) {
  const auto labels = regex_config.find("sms_socket_label_patterns");
  if (labels == regex_config.end() || !labels->is_array() || labels->empty()) {
    throw runtime::UserError("sms_socket_label_patterns musí být neprázdný list regexů");
  }
  for (const auto& p : *labels) {
    if (!p.is_string() || runtime::is_blank(p.get<std::string>())) {
      throw runtime::UserError("sms_socket_label_patterns musí obsahovat pouze neprázdné stringy");
    }
  }
  const auto token = regex_config.find("sms_socket_token_pattern");
  if (token == regex_config.end() || !token->is_string() || runtime::is_blank(token->get<std::string>())) {
    throw runtime::UserError("sms_socket_token_pattern musí být neprázdný string");
  }
  SocketPatterns patterns;
  for (const auto& p : *labels) {
    patterns.label_patterns.push_back(compile(p.get<std::string>(), false));
  }
  patterns.token_pattern = compile(token->get<std::string>(), true);
  return patterns;
}

SocketPatterns load_socket_patterns() {
  try {
    return compile_socket_patterns(runtime::load_regex_config());
  } catch (const runtime::RegistryError&) {
    // A broken registry ends the task; only bad patterns fall back.
    throw;
  } catch (const runtime::UserError& error) {
    runtime::log_warn(std::string("⚠️ Neplatný regex v regex.json (") + error.what() +
                      "). Používám výchozí regexy pro socket.");
    return compile_socket_patterns(runtime::default_regex_config());
  }
}

std::string detect_socket(const std::vector<std::string>& row, const SocketPatterns& patterns) {
  // Cells form the outer loop: an earlier cell wins even if it matches only the last label
  // pattern.
  for (const auto& cell : row) {
    const std::string value = runtime::trim(cell);
    if (value.empty()) {
      continue;
    }
    const QString text = QString::fromStdString(value);
    for (const auto& pattern : patterns.label_patterns) {
      const auto match = pattern.match(text);
      if (match.hasMatch()) {
        // The code must be in the first capture group. A pattern without one yields empty text,
        // and the search goes on.
        const std::string code = clean_socket(match.captured(1).toStdString());
        if (!code.empty()) {
          return code;
        }
      }
    }
  }
  for (std::size_t i = kPhoneColumn + 1; i < row.size(); ++i) {
    const std::string value = clean_socket(row[i]);
    // Plain numbers of four or more digits are passed over whatever the token pattern says: "1234"
    // is skipped, while "123" is still tested.
    if (value.empty() || (only_digits(value) && value.size() >= 4)) {
      continue;
    }
    if (patterns.token_pattern.match(QString::fromStdString(value)).hasMatch()) {
      return value;
    }
  }
  return {};
}

}  // namespace tasks::posilani_sms

#pragma once

// The texts of the SMS task: templates, the normalising rules that make two
// descriptions of one job compare equal, the request identity and its id, and
// the quoting used in the SMS log lines.

#include "runtime/errors.h"

#include <map>
#include <string>
#include <string_view>

namespace tasks::posilani_sms {

// A template with a brace that pairs with nothing.
class TemplateError : public runtime::UserError {
 public:
  using runtime::UserError::UserError;
};

// Replaces {name} placeholders; "{{" and "}}" are literal braces and an
// unknown name gives empty text. Throws TemplateError for an unmatched brace.
std::string fill_sms_template(std::string_view text, const std::map<std::string, std::string>& values);

// "00420 123 456 789" and "+420 123-456-789" give "+420123456789".
std::string normalize_phone(std::string_view phone);
// "Mirdo, Velko" gives "Velko Mirdo".
std::string normalize_name(std::string_view name);
// Trimmed, white-space runs as one blank, optionally full case folding.
std::string normalize_identity_text(std::string_view text, bool fold_case);
// Trimmed, white-space runs as one blank, .,;:()[]{} stripped at both ends.
std::string clean_socket(std::string_view code);
// CR LF and CR as LF, blank runs as one blank, at most one empty line, trimmed.
std::string normalize_message_content(std::string_view content);

struct RequestIdentityInput {
  std::string phone_cell;
  std::string date;  // cell B1; empty gives today's date
  std::string time_window;
  std::string name;  // already normalised by normalize_name
  std::string address;
  std::string template_name;
  std::string socket;  // final, cleaned code
};

// phone=…|date=…|time=…|name=…|address=…|template=…|socket=…
std::string build_request_identity(const RequestIdentityInput& input);
// The first 32 lowercase hex digits of the SHA-1 of the identity.
std::string request_id_for(std::string_view identity);

// A text in single quotes (double quotes when it holds a single quote and no
// double quote), with backslash escapes for the quote, backslash, line breaks,
// tabs and characters that do not print.
std::string quote_log_text(std::string_view text);

}  // namespace tasks::posilani_sms

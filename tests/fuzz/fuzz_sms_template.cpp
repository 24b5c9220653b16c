// SMS templates are edited by hand: filling one either fails with the
// template error or gives a text, and a template without braces comes back as
// it is.

#include "fuzz/fuzz_check.h"
#include "tasks/posilani_sms/sms_text.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const std::map<std::string, std::string> values{{"jmeno", "Velko Mirdo"}, {"socket", "1234A5678"}};
  try {
    const std::string filled = tasks::posilani_sms::fill_sms_template(text, values);
    if (text.find_first_of("{}") == std::string::npos) {
      FUZZ_CHECK(filled == text);
    }
  } catch (const tasks::posilani_sms::TemplateError&) {
    FUZZ_CHECK(text.find_first_of("{}") != std::string::npos);
  }
  (void)tasks::posilani_sms::normalize_phone(text);
  (void)tasks::posilani_sms::normalize_name(text);
  const std::string socket = tasks::posilani_sms::clean_socket(text);
  // Cleaning again changes only a code whose edges were uncovered blanks.
  FUZZ_CHECK(socket.empty() || tasks::posilani_sms::clean_socket(socket) == socket || socket.front() == ' ' ||
             socket.back() == ' ');
  (void)tasks::posilani_sms::normalize_message_content(text);
  (void)tasks::posilani_sms::quote_log_text(text);
  return 0;
}

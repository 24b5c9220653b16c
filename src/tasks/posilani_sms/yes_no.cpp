/*
 * Prints a question and turns one line of input into a yes or no. Every path without a recognised
 * answer ends in the caller's default, so the default should be the harmless choice.
 */
#include "tasks/posilani_sms/yes_no.h"

#include "platform/platform.h"
#include "runtime/log_utils.h"
#include "runtime/text.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace tasks::posilani_sms {

bool ask_yes_no(const std::string& question, bool default_answer, std::istream& input) {
  const std::string default_word = default_answer ? "ANO" : "NE";
  runtime::print_line("❓ " + question + " (a/n) [default: " + (default_answer ? "a" : "n") + "]");
  // Only the real std::cin is tested for presence; another stream passed by the caller is read
  // directly.
  if (&input == &std::cin && !platform::standard_input_present()) {
    runtime::log_warn("⚠️ stdin není dostupné. Používám default: " + default_word + ".");
    return default_answer;
  }
  std::string line;
  // Cleared so that the reason logged below cannot come from an earlier, unrelated call.
  errno = 0;
  if (!std::getline(input, line)) {
    if (input.bad()) {
      const std::string reason = errno != 0 ? std::strerror(errno) : "chyba čtení";
      runtime::log_warn("⚠️ stdin není dostupné (" + reason + "). Používám default: " + default_word + ".");
    } else {
      runtime::log_warn("⚠️ stdin není dostupné (EOF). Používám default: " + default_word + ".");
    }
    return default_answer;
  }
  const std::string answer = runtime::to_lower(runtime::trim(line));
  if (answer == "a" || answer == "y" || answer == "ano" || answer == "yes") {
    return true;
  }
  if (answer == "n" || answer == "ne" || answer == "no") {
    return false;
  }
  return default_answer;
}

}  // namespace tasks::posilani_sms

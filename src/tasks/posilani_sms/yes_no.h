#pragma once

// Yes/no questions answered on standard input, one line each.

#include <istream>
#include <string>

namespace tasks::posilani_sms {

// Shows "❓ {question} (a/n) [default: a|n]" and reads one line. No input, its
// end or a read error logs a warning and gives the default; so does an empty
// or unknown answer.
bool ask_yes_no(const std::string& question, bool default_answer, std::istream& input);

}  // namespace tasks::posilani_sms

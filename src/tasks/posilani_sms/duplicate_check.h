#pragma once

// Was this SMS sent before? First the httpSMS history, and when that cannot
// be read, the SMS lines of the shared log file.

#include "runtime/json_file.h"
#include "runtime/text.h"
#include "tasks/posilani_sms/httpsms_api.h"

#include <optional>
#include <string>

namespace tasks::posilani_sms {

struct HistoryCheck {
  enum class Outcome { not_sent, already_sent, failed };
  Outcome outcome = Outcome::not_sent;
  runtime::Json matched;  // the message that shows it was sent
  std::string error;      // why the history could not be read
};

inline constexpr int HISTORY_PAGE_SIZE = 100;
inline constexpr int HISTORY_SKIP_LIMIT = 1000;

bool is_sent_like(const runtime::Json& message);

HistoryCheck check_history(HttpSmsApi& api, const std::string& owner, const std::string& contact,
                           const std::string& request_id, const std::string& content);

// A line with SMS_SENT (SMS_SENT_TEST too), request_id={id} and to={recipient}.
bool sent_according_to_log(const runtime::fs::path& log_file, const std::string& request_id,
                           const std::string& recipient);

}  // namespace tasks::posilani_sms

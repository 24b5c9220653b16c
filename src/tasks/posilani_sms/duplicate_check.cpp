/*
 * Looks for proof that an SMS already went out, in the service's history or in the log file.
 * check_history reads page after page and compares request ids, or the text where a message
 * carries no id, and is_sent_like decides whether a found message counts. Exceptions while reading
 * become the outcome failed, which keeps "could not find out" apart from "not sent".
 * sent_according_to_log needs only the file and does not touch the service.
 */
#include "tasks/posilani_sms/duplicate_check.h"

#include "runtime/log_utils.h"
#include "tasks/posilani_sms/sms_text.h"

#include <array>
#include <fstream>

namespace tasks::posilani_sms {

namespace {

std::string text_member(const runtime::Json& message, const char* key) {
  const auto found = message.find(key);
  if (found == message.end() || found->is_null()) {
    return {};
  }
  return runtime::trim(runtime::json_text_form(*found));
}

}  // namespace

bool is_sent_like(const runtime::Json& message) {
  static const std::array<std::string, 5> sent_statuses{"sent", "queued", "pending", "accepted", "delivered"};
  const std::string status = runtime::to_lower(text_member(message, "status"));
  for (const auto& s : sent_statuses) {
    if (status == s) {
      return true;
    }
  }
  // A status outside the list still counts when either time is filled in, so a message marked
  // "failed" with a sent_at blocks a new send.
  return !text_member(message, "sent_at").empty() || !text_member(message, "delivered_at").empty();
}

HistoryCheck check_history(HttpSmsApi& api, const std::string& owner, const std::string& contact,
                           const std::string& request_id, const std::string& content) {
  const std::string our_content = normalize_message_content(content);
  HistoryCheck result;
  try {
    for (int skip = 0;;) {
      const auto page = api.history_page(owner, contact, skip, HISTORY_PAGE_SIZE);
      runtime::print_line("📚 Historie načtena: " + std::to_string(page.size()) + " zpráv (skip=" +
                          std::to_string(skip) + ", limit=" + std::to_string(HISTORY_PAGE_SIZE) + ")");
      for (const auto& message : page) {
        const std::string their_id = text_member(message, "request_id");
        const bool sent_like = is_sent_like(message);
        if (their_id == request_id) {
          if (sent_like) {
            result.outcome = HistoryCheck::Outcome::already_sent;
            result.matched = message;
            return result;
          }
          const std::string status = text_member(message, "status");
          runtime::print_line("ℹ️ V historii existuje stejné request_id, ale stav '" +
                              (status.empty() ? std::string("(prázdný)") : status) + "' neblokuje nové odeslání.");
          // The search goes on, because another entry with the same id may be one that was sent.
          continue;
        }
        // Another id means another SMS even if the text is equal, so texts are compared only for
        // messages without an id.
        if (!their_id.empty() || !sent_like) {
          continue;
        }
        const auto found_content = message.find("content");
        const std::string theirs = found_content != message.end() && found_content->is_string()
                                       ? normalize_message_content(found_content->get<std::string>())
                                       : std::string();
        // Content that is missing or not a string was turned into an empty text, which must not
        // count as a match.
        if (!theirs.empty() && theirs == our_content) {
          runtime::print_line("ℹ️ Nalezena legacy SMS bez request_id, ale se stejným obsahem. Přeskakuji.");
          result.outcome = HistoryCheck::Outcome::already_sent;
          result.matched = message;
          return result;
        }
      }
      // A page that is not full is the last one; the outcome is then still not_sent.
      if (static_cast<int>(page.size()) < HISTORY_PAGE_SIZE) {
        return result;
      }
      skip += HISTORY_PAGE_SIZE;
      // skip runs 0, 100 and so on to 900. If that tenth page is full too, skip becomes 1000 and
      // the throw ends as failed below, since an unread rest must not pass for "not sent".
      if (skip >= HISTORY_SKIP_LIMIT) {
        throw runtime::UserError("Kontrola historie překročila bezpečný limit stránkování (skip >= 1000).");
      }
    }
  } catch (const std::exception& error) {
    result.outcome = HistoryCheck::Outcome::failed;
    result.error = error.what();
    return result;
  }
}

// A log that is missing or cannot be opened counts as not sent. The three parts may stand in any
// order but must be on the same line.
bool sent_according_to_log(const runtime::fs::path& log_file, const std::string& request_id,
                           const std::string& recipient) {
  std::error_code ec;
  if (!runtime::fs::exists(log_file, ec)) {
    return false;
  }
  std::ifstream in(log_file, std::ios::binary);
  if (!in) {
    return false;
  }
  const std::string id_part = "request_id=" + request_id;
  const std::string to_part = "to=" + recipient;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("SMS_SENT") != std::string::npos && line.find(id_part) != std::string::npos &&
        line.find(to_part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace tasks::posilani_sms

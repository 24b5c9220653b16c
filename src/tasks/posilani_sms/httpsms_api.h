#pragma once

// The two httpSMS calls the task makes: sending one message and reading one
// page of the message history.

#include "runtime/http_client.h"
#include "runtime/json_file.h"
#include "runtime/task_run.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tasks::posilani_sms {

inline constexpr const char* DEFAULT_HTTPSMS_API_URL = "https://api.httpsms.com";

// A response body as the task shows it: the decoded JSON when it is JSON,
// else the text.
struct Payload {
  bool is_json = false;
  runtime::Json json;
  std::string text;
  // One line; objects and arrays with ", " and ": ", non-ASCII as it is.
  std::string shown() const;
};
Payload decode_payload(const std::string& body);

// The message objects of a history answer: the answer itself when it is an
// array, else the array under data, else the first array among data's
// messages, items and results; nothing for any other shape.
std::optional<std::vector<runtime::Json>> history_messages(const Payload& payload);

// One-line JSON with ", " between items and ": " after keys.
std::string one_line_json(const runtime::Json& value);

struct SendResult {
  long status = 0;
  Payload payload;
  bool accepted() const { return status == 200 || status == 202; }
};

class HttpSmsApi {
 public:
  // Throws runtime::HttpError for an address that is not https://.
  HttpSmsApi(std::string base_url, std::string api_key, const runtime::Services& services);

  // POST /v1/messages/send; throws runtime::HttpError when no answer came.
  SendResult send(const std::string& from, const std::string& to, const std::string& content,
                  const std::string& request_id);

  // GET /v1/messages for one page: the message objects of the answer. Shows
  // the request and the answer; throws runtime::UserError for a refusal or an
  // answer of another shape.
  std::vector<runtime::Json> history_page(const std::string& owner, const std::string& contact, int skip, int limit);

 private:
  runtime::HttpRequest request(const std::string& method, const std::string& url) const;

  std::string base_url_;
  std::string api_key_;
  std::unique_ptr<runtime::HttpClient> client_;
};

}  // namespace tasks::posilani_sms

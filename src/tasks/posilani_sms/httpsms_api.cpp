#include "tasks/posilani_sms/httpsms_api.h"

#include "runtime/log_utils.h"
#include "runtime/text.h"

namespace tasks::posilani_sms {

namespace {

constexpr std::chrono::milliseconds kConnectTimeout{5000};
constexpr std::chrono::milliseconds kReadTimeout{20000};

// The calls append "/v1/...", so a base address ending in "/" would give "//v1".
std::string without_trailing_slash(std::string url) {
  while (!url.empty() && url.back() == '/') {
    url.pop_back();
  }
  return url;
}

// Entries that are not objects are dropped, so callers can look up members without testing the
// type first.
std::vector<runtime::Json> objects_of(const runtime::Json& array) {
  std::vector<runtime::Json> out;
  for (const auto& item : array) {
    if (item.is_object()) {
      out.push_back(item);
    }
  }
  return out;
}

}  // namespace

// dump without indentation puts no blanks after commas and colons, so containers are walked here
// and only keys and plain values go to dump: {"a":[1,2]} comes out as {"a": [1, 2]}.
std::string one_line_json(const runtime::Json& value) {
  if (value.is_object()) {
    std::string out = "{";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      out += first ? "" : ", ";
      first = false;
      // Wrapping the key in a Json value lets dump quote and escape it. The replace handler
      // substitutes invalid UTF-8, where the default handler would throw.
      out += runtime::Json(it.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ": " +
             one_line_json(it.value());
    }
    return out + "}";
  }
  if (value.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      out += (i ? ", " : "") + one_line_json(value[i]);
    }
    return out + "]";
  }
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Payload::shown() const {
  if (!is_json) {
    return text;
  }
  // A bare JSON string is shown without its quotes and escapes.
  if (json.is_string()) {
    return json.get<std::string>();
  }
  return one_line_json(json);
}

// text is filled in either case, so a body that is not JSON, such as an HTML error page, can still
// be shown. A failed parse is an ordinary result here and does not leave the function.
Payload decode_payload(const std::string& body) {
  Payload payload;
  payload.text = runtime::utf8_with_replacement(body);
  try {
    payload.json = runtime::parse_json_text(body);
    payload.is_json = true;
  } catch (const runtime::JsonParseError&) {
    payload.is_json = false;
  }
  return payload;
}

// An empty array gives an empty list, which is a valid page without messages. nullopt means that
// no list was found, and history_page turns that into an error instead of taking it for an empty
// history.
std::optional<std::vector<runtime::Json>> history_messages(const Payload& payload) {
  if (!payload.is_json) {
    return std::nullopt;
  }
  const runtime::Json& json = payload.json;
  if (json.is_array()) {
    return objects_of(json);
  }
  if (json.is_object()) {
    const auto data = json.find("data");
    if (data != json.end() && data->is_array()) {
      return objects_of(*data);
    }
    if (data != json.end() && data->is_object()) {
      for (const char* key : {"messages", "items", "results"}) {
        const auto list = data->find(key);
        if (list != data->end() && list->is_array()) {
          return objects_of(*list);
        }
      }
    }
  }
  return std::nullopt;
}

HttpSmsApi::HttpSmsApi(std::string base_url, std::string api_key, const runtime::Services& services)
    : base_url_(without_trailing_slash(runtime::trim(base_url))), api_key_(std::move(api_key)) {
  runtime::require_https_url(base_url_);
  client_ = services.http_client();
}

runtime::HttpRequest HttpSmsApi::request(const std::string& method, const std::string& url) const {
  runtime::HttpRequest r;
  r.method = method;
  r.url = url;
  r.headers = {{"x-api-key", api_key_}, {"Accept", "application/json"}};
  r.connect_timeout = kConnectTimeout;
  r.read_timeout = kReadTimeout;
  return r;
}

SendResult HttpSmsApi::send(const std::string& from, const std::string& to, const std::string& content,
                            const std::string& request_id) {
  runtime::HttpRequest r = request("POST", base_url_ + "/v1/messages/send");
  r.headers.emplace_back("Content-Type", "application/json");
  runtime::Json body = runtime::Json::object();
  body["from"] = from;
  body["to"] = to;
  body["content"] = content;
  body["request_id"] = request_id;
  // Invalid UTF-8 in a text is replaced here too, instead of making the send throw before it
  // starts.
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A broken send may still have reached the service; the history check of
  // the next run decides, never a second send now.
  r.must_not_repeat = true;
  const runtime::HttpResponse response = client_->send(r);
  SendResult result{response.status, decode_payload(response.body)};
  runtime::print_line("📡 Odpověď serveru: " + std::to_string(result.status));
  runtime::print_line("📨 Text odpovědi: " + result.payload.shown());
  return result;
}

std::vector<runtime::Json> HttpSmsApi::history_page(const std::string& owner, const std::string& contact, int skip,
                                                    int limit) {
  const std::string url = runtime::url_with_query(
      base_url_ + "/v1/messages",
      {{"skip", std::to_string(skip)}, {"owner", owner}, {"contact", contact}, {"limit", std::to_string(limit)}});
  const runtime::HttpResponse response = client_->send(request("GET", url));
  const Payload payload = decode_payload(response.body);
  // Printed before the status is tested, so that a refusal shows up in the output as well.
  runtime::print_line("📡 Historie httpSMS: " + url + " -> " + std::to_string(response.status));
  runtime::print_line("📨 Historie odpověď: " + payload.shown());
  if (response.status != 200) {
    throw runtime::UserError("GET /v1/messages vrátil " + std::to_string(response.status) + ": " + payload.shown());
  }
  if (auto messages = history_messages(payload)) {
    return std::move(*messages);
  }
  throw runtime::UserError("GET /v1/messages vrátil neočekávaný JSON formát. Payload: " + payload.shown());
}

}  // namespace tasks::posilani_sms

/*
 * Registers two handlers on a shared HTTPS server that play an SMS service over one in-memory
 * list. A send that is accepted goes to the front of that list, so a later history request for the
 * same two numbers pages over it together with the messages a test seeded. The setters choose
 * which answer the handlers give. One mutex guards the list, the settings and the counters, so a
 * test can change behaviour while requests are being served.
 */
#include "fake_services/fake_httpsms.h"

namespace fake_services {

namespace {

using OrderedJson = nlohmann::ordered_json;

// The id counts from the old end of the list: of three messages the newest is msg-3 and the oldest
// msg-1. A new send at the front therefore leaves earlier ids alone, while add_history shifts them
// all by one.
OrderedJson message_json(const SmsHistoryMessage& m, std::size_t id) {
  OrderedJson out = {{"id", "msg-" + std::to_string(id)},
                     {"owner", m.owner},
                     {"contact", m.contact},
                     {"content", m.content},
                     {"status", m.status},
                     {"request_id", nullptr},
                     {"sent_at", nullptr},
                     {"delivered_at", nullptr}};
  // The three optional fields start as null and are overwritten only when set, so an empty string
  // reaches the client as null with the key still present.
  if (!m.request_id.empty()) out["request_id"] = m.request_id;
  if (!m.sent_at.empty()) out["sent_at"] = m.sent_at;
  if (!m.delivered_at.empty()) out["delivered_at"] = m.delivered_at;
  return out;
}

FakeResponse service_error(int status, const std::string& message) {
  return FakeResponse::json(status, OrderedJson{{"message", message}, {"status", "error"}}.dump());
}

// Accepts digits only, so "-1", "+5", " 5" and an empty value all give nullopt, which history()
// turns into a 400.
std::optional<long> whole_number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stol(*text);
}

// "+420 777 000 111" and "00420777000111" both as "+420777000111".
std::string service_number(const std::string& number) {
  std::string out;
  for (char c : number) {
    // A plus counts only while nothing has been kept yet: "(+420) 777" keeps it, a plus further on
    // is dropped.
    if ((c >= '0' && c <= '9') || (c == '+' && out.empty())) out += c;
  }
  // Tested after the separators are gone, so "00 420" is recognised as well as "00420".
  if (out.rfind("00", 0) == 0) out = "+" + out.substr(2);
  return out;
}

}  // namespace

FakeHttpSms::FakeHttpSms(FakeHttpsServer& server, std::string api_key) : server_(server), api_key_(std::move(api_key)) {
  // Both handlers capture this, so the object must outlive every request the server may still pass
  // to them.
  server_.on("POST", "/v1/messages/send", [this](const RecordedRequest& r) { return send(r); });
  server_.on("GET", "/v1/messages", [this](const RecordedRequest& r) { return history(r); });
}

// The numbers are stored as given, without service_number(), and history() compares them exactly;
// seed them in the form the query will carry.
void FakeHttpSms::add_history(SmsHistoryMessage message) {
  std::lock_guard lock(mutex_);
  history_.push_back(std::move(message));
}

void FakeHttpSms::set_history_shape(HistoryShape shape) {
  std::lock_guard lock(mutex_);
  shape_ = shape;
}

void FakeHttpSms::fail_history(int status, const std::string& body) {
  std::lock_guard lock(mutex_);
  history_failure_status_ = status;
  history_failure_body_ = body;
}

void FakeHttpSms::set_send_status(int status, const std::string& body) {
  std::lock_guard lock(mutex_);
  send_status_ = status;
  send_body_ = body;
}

void FakeHttpSms::set_send_drop(SendDrop drop) {
  std::lock_guard lock(mutex_);
  send_drop_ = drop;
}

std::vector<OrderedJson> FakeHttpSms::accepted_sends() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::size_t FakeHttpSms::history_requests() const {
  std::lock_guard lock(mutex_);
  return history_requests_;
}

bool FakeHttpSms::authorised(const RecordedRequest& request) const {
  return request.header("x-api-key").value_or("") == api_key_;
}

// The checks run in a fixed order: key, JSON, fields, drop, refusal, and only then queueing. A
// malformed request thus gets its own error even when a drop or a refusal is set. The lock is held
// throughout, so nothing called from here may take it again.
FakeResponse FakeHttpSms::send(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  if (!authorised(request)) {
    return service_error(401, "Unauthorized");
  }
  OrderedJson body;
  try {
    body = OrderedJson::parse(request.body);
  } catch (const std::exception&) {
    return service_error(400, "The request body is not valid JSON");
  }
  for (const char* field : {"from", "to", "content"}) {
    // is_object() comes first because indexing another JSON kind by name throws; a body of [] ends
    // in the 422 for "from".
    if (!body.is_object() || !body.contains(field) || !body[field].is_string() ||
        body[field].get<std::string>().empty()) {
      return service_error(422, std::string("validation errors: ") + field + " is required");
    }
  }
  // Returns before history_ and accepted_ change, so the lost send leaves no trace in either. It
  // also takes precedence over a refusing status.
  if (send_drop_ == SendDrop::before_queueing) {
    FakeResponse dropped;
    dropped.drop_connection = true;
    return dropped;
  }
  if (send_status_ != 200 && send_status_ != 202) {
    return FakeResponse::json(
        send_status_,
        send_body_.empty() ? OrderedJson{{"message", "message refused"}, {"status", "error"}}.dump() : send_body_);
  }
  SmsHistoryMessage stored;
  stored.owner = service_number(body["from"].get<std::string>());
  stored.contact = service_number(body["to"].get<std::string>());
  stored.content = body["content"].get<std::string>();
  stored.status = "pending";
  if (body.contains("request_id") && body["request_id"].is_string()) {
    stored.request_id = body["request_id"].get<std::string>();
  }
  // Inserting at the front keeps the newest-first order, and the size after the insert is the new
  // message's id: a send joining two messages becomes msg-3.
  history_.insert(history_.begin(), stored);
  // Keeps the body as it was sent, with the numbers in the client's own spelling; only the history
  // holds the normalised form.
  accepted_.push_back(body);
  const OrderedJson answer = {
      {"data", message_json(stored, history_.size())}, {"message", "message added to queue"}, {"status", "success"}};
  // By now the message is queued and counted as accepted, though the client sees only a closed
  // connection. A client that retries adds a second entry.
  if (send_drop_ == SendDrop::after_queueing) {
    FakeResponse dropped;
    dropped.drop_connection = true;
    return dropped;
  }
  return FakeResponse::json(send_status_, send_body_.empty() ? answer.dump() : send_body_);
}

FakeResponse FakeHttpSms::history(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // Counted before any check, so refused and failed requests are included in history_requests().
  ++history_requests_;
  if (!authorised(request)) {
    return service_error(401, "Unauthorized");
  }
  if (history_failure_status_ != 0) {
    return FakeResponse::json(history_failure_status_, history_failure_body_);
  }
  const auto owner = request.param("owner");
  const auto contact = request.param("contact");
  // The defaults apply only to absent parameters; one that is present but empty fails
  // whole_number() and gives the 400 below.
  const auto skip = whole_number(request.param("skip").value_or("0"));
  const auto limit = whole_number(request.param("limit").value_or("20"));
  if (!owner || !contact || owner->empty() || contact->empty()) {
    return service_error(400, "validation errors: owner and contact are required");
  }
  if (!skip || !limit || *limit < 1) {
    return service_error(400, "validation errors: skip and limit must be whole numbers, limit at least 1");
  }
  OrderedJson page = OrderedJson::array();
  long index = 0;
  for (std::size_t i = 0; i < history_.size(); ++i) {
    const auto& m = history_[i];
    if (m.owner != *owner || m.contact != *contact) continue;
    // index counts matching messages only, not positions in history_. With skip 1, limit 2 and
    // four matches, those at index 1 and 2 are put on the page.
    if (index >= *skip && index < *skip + *limit) {
      page.push_back(message_json(m, history_.size() - i));
    }
    // Goes on counting past the end of the page, so after the loop index is the number of all
    // matches, reported as "total" by the shapes that carry one.
    ++index;
  }
  OrderedJson answer;
  switch (shape_) {
    case HistoryShape::bare_array:
      answer = page;
      break;
    case HistoryShape::data_array:
      answer = {{"data", page}, {"message", "fetched messages"}, {"status", "success"}};
      break;
    case HistoryShape::data_messages:
      answer = {{"data", {{"messages", page}, {"total", index}}}, {"status", "success"}};
      break;
    case HistoryShape::data_items:
      answer = {{"data", {{"items", page}, {"total", index}}}, {"status", "success"}};
      break;
    case HistoryShape::data_results:
      answer = {{"data", {{"results", page}, {"total", index}}}, {"status", "success"}};
      break;
    case HistoryShape::unexpected:
      answer = {{"data", {{"total", index}}}, {"status", "success"}};
      break;
  }
  return FakeResponse::json(200, answer.dump());
}

}  // namespace fake_services

#pragma once

// The httpSMS API as the SMS task uses it, on a FakeHttpsServer:
//
//   POST /v1/messages/send   x-api-key; JSON body with from, to, content,
//                            request_id. Answers 200 by default (or the status
//                            set); an accepted message joins the history, its
//                            numbers kept as the service keeps them (+ and
//                            digits only).
//   GET  /v1/messages        x-api-key; skip, owner, contact, limit. The
//                            history between owner and contact, newest first,
//                            paged, wrapped in the list shape set.

#include "fake_services/fake_https_server.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace fake_services {

struct SmsHistoryMessage {
  std::string owner;
  std::string contact;
  std::string content;
  std::string status = "delivered";
  std::string request_id;
  std::string sent_at = {};
  std::string delivered_at = {};
};

// Where the message list sits in a history answer.
enum class HistoryShape {
  bare_array,     // [ … ]
  data_array,     // {"data": [ … ]}
  data_messages,  // {"data": {"messages": [ … ]}}
  data_items,     // {"data": {"items": [ … ]}}
  data_results,   // {"data": {"results": [ … ]}}
  unexpected,     // {"data": {"total": n}}: no list anywhere
};

// A send whose connection the service closes once it has read the request,
// before any answer: either it had queued the message by then or not.
enum class SendDrop {
  none,
  after_queueing,
  before_queueing,
};

class FakeHttpSms {
 public:
  FakeHttpSms(FakeHttpsServer& server, std::string api_key);

  std::string base_url() const { return server_.base_url(); }
  const std::string& api_key() const { return api_key_; }

  // Appends at the old end of the history.
  void add_history(SmsHistoryMessage message);
  void set_history_shape(HistoryShape shape);
  // Every history request gets this answer instead, until cleared (status 0).
  void fail_history(int status, const std::string& body = R"({"message":"internal error","status":"error"})");
  // The status sends get from now on: 200 and 202 accept; anything else
  // refuses with the body (a default error body when empty).
  void set_send_status(int status, const std::string& body = {});
  void set_send_drop(SendDrop drop);

  // Bodies of the sends that were accepted, in order.
  std::vector<nlohmann::ordered_json> accepted_sends() const;
  std::size_t history_requests() const;

 private:
  FakeResponse send(const RecordedRequest& request);
  FakeResponse history(const RecordedRequest& request);
  bool authorised(const RecordedRequest& request) const;

  FakeHttpsServer& server_;
  std::string api_key_;
  mutable std::mutex mutex_;
  std::vector<SmsHistoryMessage> history_;  // newest first
  HistoryShape shape_ = HistoryShape::data_array;
  int history_failure_status_ = 0;
  std::string history_failure_body_;
  int send_status_ = 200;
  std::string send_body_;
  SendDrop send_drop_ = SendDrop::none;
  std::vector<nlohmann::ordered_json> accepted_;
  std::size_t history_requests_ = 0;
};

}  // namespace fake_services

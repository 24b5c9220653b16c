/*
 * Plays a script deployment over two servers. exec() picks the outcome from the current mode; when
 * the script answers, it parks that answer under a new key and redirects the client to the content
 * host, where echo() hands it out once. The answer is fixed when exec() runs, so a setter called
 * between the two requests affects later calls only. One mutex guards the mode, the parked answers
 * and the counters, and the handlers capture this, so the object must outlive the requests served.
 */
#include "fake_services/fake_web_app.h"

#include "runtime/http_client.h"

namespace fake_services {

namespace {

using OrderedJson = nlohmann::ordered_json;

FakeResponse html_page(int status, const std::string& html) {
  return FakeResponse::text(status, html, "text/html; charset=utf-8");
}

}  // namespace

FakeWebApp::FakeWebApp(FakeHttpsServer& script_host, FakeHttpsServer& content_host)
    : script_host_(script_host), content_host_(content_host) {
  // Set before the handlers are registered, so the very first request already finds an answer.
  answer_json(good_run());
  script_host_.on("GET", std::string("/macros/s/") + DEPLOYMENT_ID + "/exec",
                  [this](const RecordedRequest& r) { return exec(r); });
  content_host_.on("GET", "/macros/echo", [this](const RecordedRequest& r) { return echo(r); });
  content_host_.on("GET", "/ServiceLogin", [this](const RecordedRequest&) { return sign_in_page(); });
}

std::string FakeWebApp::exec_url() const {
  return script_host_.url(std::string("/macros/s/") + DEPLOYMENT_ID + "/exec");
}

std::string FakeWebApp::content_host_url() const {
  return "https://localhost:" + std::to_string(content_host_.port());
}

OrderedJson FakeWebApp::good_run() {
  return OrderedJson::parse(R"({
    "ok": true,
    "result": {
      "ok": true,
      "skipped": false,
      "dateLabel": "9.10.2025",
      "mailImport": {"ok": true, "skipped": false, "searchedThreads": 4, "writtenBlocks": 3, "baseDate": "9.10.2025"},
      "calendar": {"created": 2, "alreadyExisting": 1},
      "contacts": {"created": 2, "archived": 5, "deletedDuplicates": 1}
    }
  })");
}

void FakeWebApp::answer_json(const OrderedJson& answer) {
  // Takes no lock itself because answer_text() does; locking the same std::mutex twice on one
  // thread is not allowed.
  answer_text(answer.dump(), "application/json; charset=utf-8");
}

void FakeWebApp::answer_text(const std::string& body, const std::string& content_type) {
  std::lock_guard lock(mutex_);
  // Setting an answer also ends an earlier exception, sign-in or host error mode. A required token
  // stays in force.
  mode_ = Mode::script;
  answer_ = FakeResponse::text(200, body, content_type);
}

void FakeWebApp::require_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  // An empty token switches the check in exec() off.
  required_token_ = token;
}

void FakeWebApp::throw_in_script(const std::string& message) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::script_throws;
  exception_message_ = message;
}

void FakeWebApp::require_sign_in() {
  std::lock_guard lock(mutex_);
  mode_ = Mode::sign_in;
}

void FakeWebApp::host_error(int status, const std::string& html) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::host_error;
  host_error_ = html_page(status, html);
}

std::vector<RecordedRequest> FakeWebApp::calls() const {
  // Needs no lock here, since it reads the script server's own record and no member that mutex_
  // guards.
  return script_host_.requests_to(std::string("/macros/s/") + DEPLOYMENT_ID + "/exec");
}

int FakeWebApp::fetched_answers() const {
  std::lock_guard lock(mutex_);
  return fetched_;
}

FakeResponse FakeWebApp::exec(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // The three failure modes return straight from here: nothing is parked, so fetched_answers()
  // does not move.
  switch (mode_) {
    case Mode::host_error:
      return host_error_;
    case Mode::sign_in:
      // The return address is encoded so that its own colon and slashes stay inside the continue
      // parameter.
      return FakeResponse::redirect(content_host_url() +
                                    "/ServiceLogin?service=wise&continue=" + runtime::url_encode(exec_url()));
    case Mode::script_throws:
      // The status is 200 even though the script failed, so a client can recognise this case only
      // by the HTML.
      return html_page(200, std::string("<!DOCTYPE html><html><head><link rel=\"shortcut icon\" href=\"/favicon.ico\">"
                                        "<title>Chyba</title></head><body style=\"margin:20px\"><div>"
                                        "<img alt=\"Google Apps Script\" src=\"/logo.png\"></div><div style=\"") +
                                ERROR_BOX_STYLE + "\">" + exception_message_ + "</div></body></html>");
    case Mode::script:
      break;
  }
  // Copied, not moved, because answer_ has to serve the following calls too.
  FakeResponse answer = answer_;
  // A missing token compares as an empty string and is refused like a wrong one. The refusal is
  // still the script's own answer: status 200, "ok" false, and fetched through the redirect like a
  // good one.
  if (!required_token_.empty() && request.param("runtime_token").value_or("") != required_token_) {
    answer = FakeResponse::text(
        200,
        OrderedJson{{"ok", false}, {"error", "Neplatný runtime_token: " + request.param("runtime_token").value_or("")}}
            .dump(),
        "application/json; charset=utf-8");
  }
  // The counter makes each key unique (k1-T4rv0, then k2-T4rv0), so several answers can wait at
  // once without replacing one another.
  const std::string key = "k" + std::to_string(next_key_++) + "-T4rv0";
  pending_[key] = answer;
  return FakeResponse::redirect(content_host_url() + "/macros/echo?user_content_key=" + key + "&lib=MTarvoLib");
}

FakeResponse FakeWebApp::echo(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  const auto found = pending_.find(request.param("user_content_key").value_or(""));
  // An unknown key, a missing one and one already used all end here, and none of them raises
  // fetched_.
  if (found == pending_.end()) {
    return html_page(404,
                     "<html><head><title>Chyba 404 (Nenalezeno)</title></head><body>Odkaz už neplatí.</body></html>");
  }
  // Moved out before the erase, which destroys the map entry and invalidates found.
  FakeResponse answer = std::move(found->second);
  pending_.erase(found);
  ++fetched_;
  return answer;
}

FakeResponse FakeWebApp::sign_in_page() const {
  return html_page(200,
                   "<!doctype html><html lang=\"cs\"><head><meta charset=\"utf-8\">\n<title>\n  Přihlášení – Účty "
                   "Google\n</title></head><body><form>E-mail nebo telefon</form></body></html>");
}

}  // namespace fake_services

#pragma once

// The technician's web app as the launcher calls it, played on two
// FakeHttpsServers that stand for the script host and the content host:
//
//   GET /macros/s/{deployment}/exec     on the script host: the launcher's
//        call. The host runs the script; when the script answers with
//        content, the host does not send it itself but redirects (302) to a
//        one-time address on the content host, as the real host does.
//   GET /macros/echo?user_content_key=… on the content host: that answer,
//        fetchable once.
//
// The script host is reached as 127.0.0.1 and the content host as
// localhost, so the redirect changes host as it does for real. An exception
// in the script gives the host's HTML error page straight from /exec, and a
// deployment that needs a signed-in user redirects to a sign-in page.

#include "fake_services/fake_https_server.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace fake_services {

class FakeWebApp {
 public:
  static constexpr const char* DEPLOYMENT_ID = "AKfycbxTarvoZkusebniNasazeni";
  // The style of the box in which the host shows a script's exception.
  static constexpr const char* ERROR_BOX_STYLE =
      "text-align:center;font-family:monospace;margin:50px auto 0;max-width:600px";

  FakeWebApp(FakeHttpsServer& script_host, FakeHttpsServer& content_host);

  // The deployment's address, as the configuration holds it.
  std::string exec_url() const;
  std::string content_host_url() const;

  // A good run of the day: mail blocks written, events and contacts made.
  static nlohmann::ordered_json good_run();

  // What the script answers from now on (good_run() at first).
  void answer_json(const nlohmann::ordered_json& answer);
  void answer_text(const std::string& body, const std::string& content_type = "text/plain");
  // Calls that bring another runtime_token get the script's own refusal,
  // which names the token it was given.
  void require_token(const std::string& token);
  // The script throws: the host's error page, status 200.
  void throw_in_script(const std::string& message);
  // The deployment is not public: a redirect to a sign-in page.
  void require_sign_in();
  // The host answers before any script runs (an unknown deployment).
  void host_error(int status, const std::string& html);

  // The launcher's calls, in order.
  std::vector<RecordedRequest> calls() const;
  // Answers fetched from the content host.
  int fetched_answers() const;

 private:
  enum class Mode { script, script_throws, sign_in, host_error };

  FakeResponse exec(const RecordedRequest& request);
  FakeResponse echo(const RecordedRequest& request);
  FakeResponse sign_in_page() const;

  FakeHttpsServer& script_host_;
  FakeHttpsServer& content_host_;

  mutable std::mutex mutex_;
  Mode mode_ = Mode::script;
  FakeResponse answer_;
  std::string required_token_;
  std::string exception_message_;
  FakeResponse host_error_;
  std::map<std::string, FakeResponse> pending_;  // user_content_key → answer
  int next_key_ = 1;
  int fetched_ = 0;
};

}  // namespace fake_services

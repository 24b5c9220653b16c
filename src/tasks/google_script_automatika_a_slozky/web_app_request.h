#pragma once

// The call of the technician's web app: what the configuration gives for it,
// the readiness check of a per-technician runtime, and the request itself.

#include "runtime/config_utils.h"
#include "runtime/http_client.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace tasks::google_script_automatika_a_slozky {

inline constexpr const char* PER_TECHNICIAN_RUNTIME = "per_technician_runtime";
inline constexpr std::chrono::seconds WEB_APP_CONNECT_TIMEOUT{5};
// The web app imports mails and writes calendar events before it answers.
inline constexpr std::chrono::seconds WEB_APP_READ_TIMEOUT{45};

// Texts of the configuration, trimmed; the token turned back from its
// protected form (empty when it does not open here).
struct WebAppSettings {
  std::string web_app_url;
  std::string sheets_url;
  std::string spreadsheet_id;
  std::string runtime_token;
  std::string mailbox;
  std::string setup_mode;
  std::string runtime_status;
  std::string runtime_status_detail;
  runtime::AutomationSettings automation;
};

WebAppSettings read_web_app_settings(const runtime::Json& config);

// The keys a per-technician runtime still lacks, in the order they are
// reported; always empty in the older shared mode.
std::vector<std::string> missing_runtime_items(const WebAppSettings& settings);

// Query parameters in the order the web app reads them.
std::vector<std::pair<std::string, std::string>> web_app_query(const WebAppSettings& settings);

// One GET of web_app_url with the query; redirects followed, since the web
// app's host answers every call with a redirect to the result.
runtime::HttpRequest web_app_request(const WebAppSettings& settings);

// The text with the secret, also in its percent-encoded form, replaced by
// "***". The web app may echo its parameters, and its answer is shown.
std::string mask_secret(std::string text, const std::string& secret);

}  // namespace tasks::google_script_automatika_a_slozky

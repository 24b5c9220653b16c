#include "tasks/google_script_automatika_a_slozky/web_app_request.h"

#include "runtime/json_members.h"
#include "runtime/secrets.h"
#include "runtime/text.h"

namespace tasks::google_script_automatika_a_slozky {

using runtime::Json;

WebAppSettings read_web_app_settings(const Json& config) {
  WebAppSettings s;
  s.web_app_url = runtime::config_text(config, "web_app_url");
  s.sheets_url = runtime::config_text(config, "sheets_url");
  s.spreadsheet_id = runtime::config_text(config, "spreadsheet_id");
  s.runtime_token = runtime::trim(runtime::config_secret(config, "google_runtime_token"));
  s.mailbox = runtime::config_text(config, "google_authorized_mailbox_email");
  s.setup_mode = runtime::config_text(config, "google_setup_mode");
  s.runtime_status = runtime::config_text(config, "google_runtime_status");
  s.runtime_status_detail = runtime::config_text(config, "google_runtime_status_detail");
  s.automation = runtime::normalize_automation(config);
  return s;
}

std::vector<std::string> missing_runtime_items(const WebAppSettings& s) {
  std::vector<std::string> missing;
  // The comparison is exact: with an empty or differently spelled mode nothing is reported
  // missing, even when web_app_url is empty.
  if (s.setup_mode != PER_TECHNICIAN_RUNTIME) {
    return missing;
  }
  if (s.web_app_url.empty()) missing.emplace_back("web_app_url");
  if (s.mailbox.empty()) missing.emplace_back("google_authorized_mailbox_email");
  if (s.runtime_token.empty()) missing.emplace_back("google_runtime_token");
  if (s.spreadsheet_id.empty()) missing.emplace_back("spreadsheet_id");
  return missing;
}

std::vector<std::pair<std::string, std::string>> web_app_query(const WebAppSettings& s) {
  std::vector<std::pair<std::string, std::string>> query = {
      {"save_to_contacts", s.automation.save_to_contacts ? "1" : "0"},
      {"save_to_calendar", s.automation.save_to_calendar ? "1" : "0"},
      {"contacts_archive_days", std::to_string(s.automation.contacts_archive_days)},
      {"source", "launcher"},
  };
  // An empty id or token is left out of the query altogether, not sent as a parameter without a
  // value.
  if (!s.spreadsheet_id.empty()) query.emplace_back("spreadsheet_id", s.spreadsheet_id);
  if (!s.runtime_token.empty()) query.emplace_back("runtime_token", s.runtime_token);
  return query;
}

runtime::HttpRequest web_app_request(const WebAppSettings& s) {
  runtime::HttpRequest request;
  request.method = "GET";
  request.url = runtime::url_with_query(s.web_app_url, web_app_query(s));
  request.connect_timeout = WEB_APP_CONNECT_TIMEOUT;
  request.read_timeout = WEB_APP_READ_TIMEOUT;
  request.follow_redirects = true;
  return request;
}

std::string mask_secret(std::string text, const std::string& secret) {
  // An empty secret would match nowhere in particular, so the text goes back as it came.
  if (secret.empty()) {
    return text;
  }
  text = runtime::replace_all(std::move(text), secret, "***");
  const std::string encoded = runtime::url_encode(secret);
  // A secret without characters that need encoding encodes to itself, and the first pass has
  // already replaced it.
  if (encoded != secret) {
    text = runtime::replace_all(std::move(text), encoded, "***");
  }
  return text;
}

}  // namespace tasks::google_script_automatika_a_slozky

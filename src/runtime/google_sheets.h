#pragma once

// The technician's Google spreadsheets, read as a service account: the job
// sheet "Tarvo" for the tasks, the LauncherRuntime sheet for the wizard.
//
// Authorisation is Google's JWT bearer flow: a token request signed with the
// key's private key (RS256) goes to the key's token_uri, and the token is
// kept in the client for as long as it is valid, so one run makes one token
// request however many reads it does. Values are always read as the cells
// display them.

#include "runtime/http_client.h"
#include "runtime/json_file.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The worksheet of the technician's spreadsheet that lists the day's jobs.
inline constexpr const char* JOB_WORKSHEET = "Tarvo";
inline constexpr const char* DEFAULT_SHEETS_API_URL = "https://sheets.googleapis.com";
// Overrides the Sheets API address (tests point it at a local server).
inline constexpr const char* SHEETS_API_URL_ENV = "TARVO_LAUNCHER_SHEETS_API_URL";

// The two scope sets the callers ask for.
enum class GoogleScopes {
  sheets_and_drive,  // Google Sheets read/write and full Google Drive
  feeds_and_drive,   // the legacy spreadsheet feeds scope and full Google Drive
};
std::vector<std::string> google_scope_urls(GoogleScopes scopes);

// Any failure on the Google side that is not a transport failure (those are
// HttpError): a missing or broken key, a refused authorisation, a spreadsheet
// that does not exist or may not be read, an unexpected answer.
class GoogleSheetsError : public UserError {
 public:
  using UserError::UserError;
};

// The spreadsheet opened, but has no worksheet of that exact title. Callers
// that treat a missing worksheet as empty state catch this one alone.
class WorksheetNotFoundError : public GoogleSheetsError {
 public:
  WorksheetNotFoundError(std::string spreadsheet_id, std::string title, std::vector<std::string> titles);
  ~WorksheetNotFoundError() override;

  const std::string& spreadsheet_id() const { return spreadsheet_id_; }
  const std::string& title() const { return title_; }
  const std::vector<std::string>& available_titles() const { return titles_; }

 private:
  std::string spreadsheet_id_;
  std::string title_;
  std::vector<std::string> titles_;
};

// The parts of a service account key file that the flow needs.
struct ServiceAccountKey {
  std::string client_email;
  std::string private_key;  // PEM
  std::string private_key_id;
  std::string token_uri;

  // label names the key's origin in messages (a path, or "v paměti").
  static ServiceAccountKey from_json(const Json& key, const std::string& label);
  static ServiceAccountKey from_file(const fs::path& path);
};

// google_credentials of the main configuration (a relative path resolved by
// the registry's rule), or, when that is empty, the path key of that name.
fs::path google_credentials_path(const Json& main_config);

// TARVO_LAUNCHER_SHEETS_API_URL when set, else DEFAULT_SHEETS_API_URL; no
// trailing slash.
std::string sheets_api_base_url();

struct GoogleSheetsOptions {
  // Made by make_http (make_http_client() when that is empty too) when empty,
  // once the key and the addresses passed their checks.
  std::unique_ptr<HttpClient> http;
  HttpClientFactory make_http;
  // sheets_api_base_url() when empty.
  std::string api_base_url;
  // Pauses before the repeats of a request that met a passing server trouble
  // (429 or 5xx); their number is the number of repeats.
  std::vector<std::chrono::milliseconds> retry_pauses = {std::chrono::milliseconds(500),
                                                         std::chrono::milliseconds(1500)};
  // A Retry-After that Google sends with 429 or 503 is waited out instead of
  // the pause when it is no longer than this; a longer one ends the request
  // with Google's message, since a task cannot sit silent that long.
  std::chrono::milliseconds retry_after_ceiling{5000};
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds read_timeout{30000};
  // The whole of one request, however steadily the bytes come.
  std::chrono::milliseconds total_timeout{60000};
};

// The wait a Retry-After value asks for: whole seconds, or an HTTP date
// (which gives the time from now until then, zero when it has passed).
// Nothing for a value of neither form.
std::optional<std::chrono::seconds> retry_after_wait(std::string_view value, std::chrono::system_clock::time_point now);

class Spreadsheet;
class Worksheet;

namespace google_detail {
struct Session;
}

// A client authorised as one service account with one scope set. Spreadsheets
// and worksheets opened from it share its token and connection. Used by one
// thread at a time.
class GoogleSheetsClient {
 public:
  // Checks the key at once (a key that cannot sign fails here); the token is
  // requested with the first read.
  GoogleSheetsClient(const ServiceAccountKey& key, GoogleScopes scopes, GoogleSheetsOptions options = {});

  // Reads the spreadsheet's worksheet titles; fails for a key that does not
  // exist or that the account may not read.
  Spreadsheet open_by_key(std::string_view spreadsheet_id) const;
  // The worksheet of exactly this title, without reading the titles first:
  // for a caller that reads one worksheet, one request to Google fewer. A
  // spreadsheet or worksheet that is not there shows at the first read, with
  // the errors open_by_key and Spreadsheet::worksheet give.
  Worksheet worksheet(std::string_view spreadsheet_id, std::string_view title) const;

  const std::string& client_email() const;
  // Token requests made so far.
  int token_requests() const;

 private:
  std::shared_ptr<google_detail::Session> session_;
};

GoogleSheetsClient authorize(const ServiceAccountKey& key, GoogleScopes scopes);
// The key named by the main configuration (google_credentials_path); the
// client comes from make_http (make_http_client() when empty).
GoogleSheetsClient authorize_from_config(const Json& main_config, GoogleScopes scopes,
                                         const HttpClientFactory& make_http = {});

class Spreadsheet {
 public:
  const std::string& id() const { return id_; }
  // As read when the spreadsheet was opened, in the spreadsheet's order.
  const std::vector<std::string>& worksheet_titles() const { return titles_; }
  // The worksheet of exactly this title, or WorksheetNotFoundError.
  Worksheet worksheet(std::string_view title) const;

 private:
  friend class GoogleSheetsClient;
  Spreadsheet(std::shared_ptr<google_detail::Session> session, std::string id, std::vector<std::string> titles);

  std::shared_ptr<google_detail::Session> session_;
  std::string id_;
  std::vector<std::string> titles_;
};

class Worksheet {
  friend class GoogleSheetsClient;

 public:
  const std::string& title() const { return title_; }

  // All rows top to bottom, each the displayed texts of its cells. Trailing
  // empty cells of a row are absent, so rows differ in length; an empty
  // worksheet gives no rows.
  std::vector<std::vector<std::string>> get_all_values() const;
  // One cell by its A1 label ("B1"); nothing when it is empty.
  std::optional<std::string> acell(std::string_view label) const;
  // Column 1, 2, … (2 is B) from row 1 to its last filled cell; empty cells
  // in between are empty texts.
  std::vector<std::string> col_values(int column) const;

 private:
  friend class Spreadsheet;
  Worksheet(std::shared_ptr<google_detail::Session> session, std::string spreadsheet_id, std::string title);
  Json read_range(const std::string& a1_part, const char* major_dimension) const;

  std::shared_ptr<google_detail::Session> session_;
  std::string spreadsheet_id_;
  std::string title_;
};

// "B" for 2, "AA" for 27.
std::string column_letters(int column);

}  // namespace runtime

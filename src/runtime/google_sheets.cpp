#include "runtime/google_sheets.h"
#include "runtime/json_members.h"

#include "platform/platform.h"
#include "runtime/crypto.h"
#include "runtime/path_registry.h"
#include "runtime/text.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <thread>

namespace runtime {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* JWT_BEARER_GRANT = "urn:ietf:params:oauth:grant-type:jwt-bearer";
// A token this close to its end is renewed before use, so that it does not
// run out between the check and Google reading it.
constexpr std::chrono::seconds TOKEN_RENEWAL_MARGIN{60};
// Used twice: as the distance from iat to exp in the signed assertion, where Google accepts at
// most an hour, and as the token's lifetime when the answer gives none.
constexpr long long ASSERTION_LIFETIME_SECONDS = 3600;

// Base64 with the URL alphabet and without "=" padding, the form a JWT requires. Three bytes
// become four characters of six bits each; the reserve rounds up, so it may ask for slightly more
// than is used.
std::string base64url(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // One byte left over gives two characters, two bytes give three, with the missing low bits taken
  // as zero. The bytes FF FF become "__8".
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
  }
  return out;
}

// The key is checked once, when the client is made, so that a wrong key is
// reported before any request; each assertion signs with it again.
std::string checked_rsa_key(const ServiceAccountKey& key) {
  switch (crypto::check_rsa_private_key(key.private_key)) {
    case crypto::KeyResult::ok:
      return key.private_key;
    case crypto::KeyResult::wrong_kind:
      throw GoogleSheetsError("Soukromý klíč služebního účtu " + key.client_email + " není klíč RSA.");
    case crypto::KeyResult::not_pem:
    case crypto::KeyResult::failed:
      break;
  }
  throw GoogleSheetsError("Soukromý klíč služebního účtu " + key.client_email +
                          " nelze načíst (private_key není platný klíč PEM).");
}

std::string sign_rs256(const std::string& key_pem, std::string_view data) {
  std::string signature;
  if (crypto::sign_rs256(key_pem, data, signature) != crypto::KeyResult::ok) {
    throw GoogleSheetsError("Žádost o přístup ke Google nelze podepsat klíčem služebního účtu.");
  }
  return signature;
}

// The argument must be a JSON object. A missing member and one that is not a string both come back
// empty, so callers test for emptiness only.
std::string text_member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Google's explanation in an error answer, short enough for one line.
std::string error_message(const std::string& body) {
  // Two shapes are known: the API's {"error": {"message": "…"}} and the token endpoint's {"error":
  // "invalid_grant", "error_description": "…"}. The second example reads "invalid_grant: …".
  // Anything else, such as an HTML page, falls through to the raw body.
  try {
    const Json parsed = parse_json_text(body);
    if (parsed.is_object()) {
      const auto error = parsed.find("error");
      if (error != parsed.end() && error->is_object()) {
        const std::string message = text_member(*error, "message");
        if (!message.empty()) return message;
      }
      const std::string error_text = text_member(parsed, "error");
      const std::string description = text_member(parsed, "error_description");
      if (!error_text.empty()) {
        return description.empty() ? error_text : error_text + ": " + description;
      }
    }
  } catch (const JsonParseError&) {
  }
  std::string text = trim(body);
  if (text.size() > 200) {
    text = text.substr(0, 200) + "…";
  }
  return text.empty() ? std::string("(bez textu)") : text;
}

// Rate limiting and server-side failures, where the same request may succeed a moment later. Other
// statuses, such as 403 or 404, are final for send_with_retries.
bool is_passing_trouble(long status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// A1 notation puts the title in single quotes and doubles a quote inside it: Jan's becomes
// 'Jan''s'. Unquoted, a title with a blank or one that looks like a cell address could be misread.
std::string quoted_title(std::string_view title) {
  return "'" + replace_all(std::string(title), "'", "''") + "'";
}

// Accepts exactly one cell: one to three letters, then one to seven digits that do not start with
// 0. "AB12" passes; "A0", "ABCD1", "A" and the range "A1:B2" do not.
bool is_a1_label(std::string_view label) {
  std::size_t i = 0;
  while (i < label.size() && ((label[i] >= 'A' && label[i] <= 'Z') || (label[i] >= 'a' && label[i] <= 'z'))) ++i;
  // After the loop i is the number of letters. The test for i == label.size() must come before
  // label[i] is read.
  if (i == 0 || i > 3 || i == label.size() || label[i] == '0') return false;
  for (std::size_t j = i; j < label.size(); ++j) {
    if (label[j] < '0' || label[j] > '9') return false;
  }
  return label.size() - i <= 7;
}

std::string cell_text(const Json& cell) {
  return json_text_form(cell);
}

}  // namespace

// Understands both forms of a Retry-After value, a count of seconds and an HTTP date. An empty or
// unreadable value gives nothing, and the caller then keeps its own pause.
std::optional<std::chrono::seconds> retry_after_wait(std::string_view value,
                                                     std::chrono::system_clock::time_point now) {
  const std::string text = trim(value);
  if (text.empty()) {
    return std::nullopt;
  }
  // Only digits remain, so a sign or a decimal point leads to the date branch. The length limit
  // also keeps std::stoll from throwing on an overlong number.
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    // Beyond nine digits the exact figure no longer matters: far over any ceiling.
    return std::chrono::seconds(text.size() > 9 ? 999999999LL : std::stoll(text));
  }
  // "Sun, 06 Nov 1994 08:49:37 GMT", the one date form servers must send.
  const std::vector<std::string> parts = split(text, ' ');
  static const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The date splits into weekday with comma, day, month, year, time and GMT. The weekday's shape
  // is checked, but it is not compared with the date.
  if (parts.size() != 6 || parts[0].size() != 4 || parts[0].back() != ',' || parts[5] != "GMT") {
    return std::nullopt;
  }
  const auto month = std::find(months.begin(), months.end(), parts[2]);
  // An unknown month yields number 13 here, which makes an invalid date; the iterator is only
  // subtracted, not dereferenced, before the check below.
  const QDate date(QString::fromStdString(parts[3]).toInt(), static_cast<int>(month - months.begin()) + 1,
                   QString::fromStdString(parts[1]).toInt());
  const QTime time = QTime::fromString(QString::fromStdString(parts[4]), QStringLiteral("HH:mm:ss"));
  if (month == months.end() || !date.isValid() || !time.isValid()) {
    return std::nullopt;
  }
  const long long when = QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
  const long long now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // A moment already past means no wait. With now at 08:49:07, a date at 08:49:37 the same day
  // gives 30 seconds.
  return std::chrono::seconds(std::max<long long>(0, when - now_seconds));
}

std::vector<std::string> google_scope_urls(GoogleScopes scopes) {
  switch (scopes) {
    case GoogleScopes::feeds_and_drive:
      return {"https://spreadsheets.google.com/feeds", "https://www.googleapis.com/auth/drive"};
    case GoogleScopes::sheets_and_drive:
      break;
  }
  // Placed after the switch so that the function returns a value even for an enum value outside
  // the named ones.
  return {"https://www.googleapis.com/auth/spreadsheets", "https://www.googleapis.com/auth/drive"};
}

// The base class is initialised before the members, so the message is built while the parameters
// still hold their text; only then are they moved away.
WorksheetNotFoundError::WorksheetNotFoundError(std::string spreadsheet_id, std::string title,
                                               std::vector<std::string> titles)
    : GoogleSheetsError("List '" + title + "' v tabulce Google " + spreadsheet_id + " neexistuje. Listy tabulky: " +
                        (titles.empty() ? std::string("(žádné)") : "'" + join(titles, "', '") + "'") + "."),
      spreadsheet_id_(std::move(spreadsheet_id)),
      title_(std::move(title)),
      titles_(std::move(titles)) {}

WorksheetNotFoundError::~WorksheetNotFoundError() = default;

// --- key ---------------------------------------------------------------------

ServiceAccountKey ServiceAccountKey::from_json(const Json& key, const std::string& label) {
  const std::string where = "Klíč služebního účtu Google (" + label + ")";
  if (!key.is_object()) {
    throw GoogleSheetsError(where + " není objekt JSON.");
  }
  // An absent type is let through; the required members below decide then. A different type is
  // refused by name, since other kinds of Google credentials are JSON files too.
  const std::string type = text_member(key, "type");
  if (!type.empty() && type != "service_account") {
    throw GoogleSheetsError(where + " není klíč služebního účtu: type je \"" + type +
                            "\", očekáván \"service_account\".");
  }
  ServiceAccountKey out;
  out.client_email = trim(text_member(key, "client_email"));
  out.private_key = text_member(key, "private_key");
  out.private_key_id = trim(text_member(key, "private_key_id"));
  out.token_uri = trim(text_member(key, "token_uri"));
  // private_key_id is left out because it is optional: signed_assertion simply omits the kid
  // header without it. The first blank member in this order is the one reported.
  for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"client_email", &out.client_email},
                                    {"private_key", &out.private_key},
                                    {"token_uri", &out.token_uri}}) {
    if (is_blank(*value)) {
      throw GoogleSheetsError(where + " neobsahuje položku " + name + ".");
    }
  }
  return out;
}

ServiceAccountKey ServiceAccountKey::from_file(const fs::path& path) {
  const std::string shown = path_to_utf8(path);
  std::error_code ec;
  // With the error code overload a path that cannot be examined also counts as not being a file,
  // and so ends in this message and not in a filesystem exception.
  if (!fs::is_regular_file(path, ec)) {
    throw GoogleSheetsError("Soubor s klíčem služebního účtu Google neexistuje: " + shown);
  }
  Json parsed;
  try {
    parsed = read_json_file(path);
  } catch (const JsonParseError& e) {
    throw GoogleSheetsError("Klíč služebního účtu Google (" + shown + ") nelze přečíst jako JSON: " + e.what());
  }
  return from_json(parsed, shown);
}

fs::path google_credentials_path(const Json& main_config) {
  return resolve_optional_path(config_path_text(main_config, "google_credentials"), std::string("google_credentials"));
}

std::string sheets_api_base_url() {
  std::string url = trim(platform::get_env(SHEETS_API_URL_ENV).value_or(""));
  if (url.empty()) {
    url = DEFAULT_SHEETS_API_URL;
  }
  // Request paths start with "/v4", so a trailing slash would double the separator.
  while (!url.empty() && url.back() == '/') {
    url.pop_back();
  }
  return url;
}

std::string column_letters(int column) {
  if (column < 1) {
    throw ArgumentError("Číslo sloupce musí být alespoň 1 (dostal jsem " + std::to_string(column) + ").");
  }
  std::string letters;
  // Letters have no zero digit, hence the n - 1 in both places. 28 gives B and leaves 1, which
  // gives A in front: "AB". 26 gives Z and leaves 0, so the loop stops at "Z".
  for (int n = column; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

// --- session -----------------------------------------------------------------

namespace google_detail {

struct Session {
  ServiceAccountKey key;
  std::string scope;
  std::string signing_key_pem;
  GoogleSheetsOptions options;
  std::string access_token;
  Clock::time_point token_expiry;
  int token_requests = 0;

  // An answer of passing trouble came, so the request did reach Google; one
  // that must not repeat is handed back as it is.
  HttpResponse send_with_retries(const HttpRequest& request) {
    // The number of pauses sets the number of repeats: with three pauses a request goes out at
    // most four times, and the last answer is returned whatever its status.
    for (std::size_t attempt = 0;; ++attempt) {
      HttpResponse response = options.http->send(request);
      if (!is_passing_trouble(response.status) || request.must_not_repeat || attempt >= options.retry_pauses.size()) {
        return response;
      }
      std::chrono::milliseconds pause = options.retry_pauses[attempt];
      // The header is consulted for these two statuses only; for 500, 502 and 504 the configured
      // pause holds.
      if (response.status == 429 || response.status == 503) {
        const auto asked = response.header("Retry-After");
        const auto wait = asked ? retry_after_wait(*asked, std::chrono::system_clock::now()) : std::nullopt;
        // A wait equal to the ceiling is still served. A longer one ends the request at once, so
        // that the task does not sit for minutes without a word.
        if (wait && *wait > options.retry_after_ceiling) {
          throw GoogleSheetsError("Google je přetížený a žádá o další pokus až za " + std::to_string(wait->count()) +
                                  " s; zkuste to prosím později (HTTP " + std::to_string(response.status) + ": " +
                                  error_message(response.body) + ").");
        }
        // The server's figure replaces the configured pause even when it is shorter; 0 repeats
        // immediately.
        if (wait) {
          pause = *wait;
        }
      }
      std::this_thread::sleep_for(pause);
    }
  }

  HttpRequest base_request(const std::string& method, const std::string& url) const {
    HttpRequest r;
    r.method = method;
    r.url = url;
    r.connect_timeout = options.connect_timeout;
    r.read_timeout = options.read_timeout;
    r.total_timeout = options.total_timeout;
    r.headers = {{"Accept", "application/json"}};
    return r;
  }

  std::string signed_assertion() const {
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    Json header = {{"alg", "RS256"}, {"typ", "JWT"}};
    if (!key.private_key_id.empty()) {
      header["kid"] = key.private_key_id;
    }
    const Json claims = {{"iss", key.client_email},
                         {"scope", scope},
                         {"aud", key.token_uri},
                         {"iat", now},
                         {"exp", now + ASSERTION_LIFETIME_SECONDS}};
    const std::string signing_input = base64url(header.dump()) + "." + base64url(claims.dump());
    return signing_input + "." + base64url(sign_rs256(signing_key_pem, signing_input));
  }

  // Returns the held token while more than the renewal margin remains, else exchanges a fresh
  // assertion for a new one. The reference points into the session and changes with the next
  // renewal, so callers copy it.
  const std::string& token() {
    if (!access_token.empty() && Clock::now() + TOKEN_RENEWAL_MARGIN < token_expiry) {
      return access_token;
    }
    // Cleared before the exchange, so that a failure leaves no stale token behind and the next
    // call starts anew.
    access_token.clear();
    HttpRequest request = base_request("POST", key.token_uri);
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = encode_query({{"grant_type", JWT_BEARER_GRANT}, {"assertion", signed_assertion()}});
    // Counts exchanges, not transmissions: repeats inside send_with_retries add nothing, while a
    // failed exchange is counted.
    ++token_requests;
    // Taken before sending, so that time spent on the network and in retry pauses shortens the
    // assumed lifetime. With 3600 seconds the token is renewed from 3540 seconds after this point.
    // The steady clock keeps changes of the system time out of it.
    const auto requested_at = Clock::now();
    const HttpResponse response = send_with_retries(request);
    if (response.status != 200) {
      throw GoogleSheetsError("Google odmítl přihlášení služebního účtu " + key.client_email + " (HTTP " +
                              std::to_string(response.status) + ": " + error_message(response.body) + ").");
    }
    Json parsed;
    try {
      parsed = parse_json_text(response.body);
    } catch (const JsonParseError&) {
      throw GoogleSheetsError("Google vrátil při přihlášení služebního účtu odpověď, která není JSON.");
    }
    const std::string token_text = parsed.is_object() ? text_member(parsed, "access_token") : std::string();
    if (token_text.empty()) {
      throw GoogleSheetsError("Google vrátil při přihlášení služebního účtu odpověď bez access_token.");
    }
    long long lifetime = ASSERTION_LIFETIME_SECONDS;
    // A non-empty token_text proves that parsed is an object, so the lookup needs no further
    // check.
    if (const auto it = parsed.find("expires_in"); it != parsed.end() && it->is_number()) {
      lifetime = it->get<long long>();
    }
    access_token = token_text;
    token_expiry = requested_at + std::chrono::seconds(lifetime);
    return access_token;
  }

  // GET on the Sheets API with the token; a token Google no longer accepts is
  // renewed once.
  HttpResponse api_get(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query) {
    const std::string url = url_with_query(options.api_base_url + path, query);
    for (int attempt = 0;; ++attempt) {
      // Built anew in each round, because the Authorization header has to carry the renewed token.
      HttpRequest request = base_request("GET", url);
      request.headers.emplace_back("Authorization", "Bearer " + token());
      HttpResponse response = send_with_retries(request);
      // Clearing the token makes token() fetch another even though the old one has not run out by
      // our clock. A second 401 goes back to the caller, where fail() reports it.
      if (response.status == 401 && attempt == 0) {
        access_token.clear();
        continue;
      }
      return response;
    }
  }

  // Does not return, and callers rely on that: the code after their status check assumes a 200.
  // 404 covers missing and invisible spreadsheets alike, so its message names both possibilities.
  [[noreturn]] void fail(const HttpResponse& response, const std::string& spreadsheet_id, const std::string& doing) {
    const std::string detail = "HTTP " + std::to_string(response.status) + ": " + error_message(response.body);
    switch (response.status) {
      case 404:
        throw GoogleSheetsError("Tabulka Google " + spreadsheet_id + " neexistuje, nebo ji služební účet " +
                                key.client_email + " nevidí (" + detail + ").");
      case 403:
        throw GoogleSheetsError("Služební účet " + key.client_email + " nemá přístup k tabulce Google " +
                                spreadsheet_id + "; nasdílejte mu ji (" + detail + ").");
      case 401:
        throw GoogleSheetsError("Google nepřijal přístup služebního účtu " + key.client_email + " (" + detail + ").");
      default:
        throw GoogleSheetsError("Google Sheets API selhalo při " + doing + " (" + detail + ").");
    }
  }

  Json parse_answer(const HttpResponse& response, const std::string& doing) const {
    try {
      return parse_json_text(response.body);
    } catch (const JsonParseError& e) {
      throw GoogleSheetsError("Google Sheets API vrátilo při " + doing + " odpověď, která není JSON: " + e.what());
    }
  }

  std::vector<std::string> titles(const std::string& spreadsheet_id) {
    const std::string doing = "otevírání tabulky " + spreadsheet_id;
    // The fields parameter limits the answer to the titles; without it the metadata of the whole
    // spreadsheet would come along.
    const HttpResponse response =
        api_get("/v4/spreadsheets/" + url_encode(spreadsheet_id), {{"fields", "sheets.properties.title"}});
    if (response.status != 200) {
      fail(response, spreadsheet_id, doing);
    }
    const Json parsed = parse_answer(response, doing);
    std::vector<std::string> out;
    // An answer that is not an object takes the same path as one without sheets and gives an empty
    // list.
    const auto sheets = parsed.is_object() ? parsed.find("sheets") : parsed.end();
    if (sheets != parsed.end() && sheets->is_array()) {
      for (const auto& sheet : *sheets) {
        if (sheet.is_object() && sheet.contains("properties") && sheet["properties"].is_object()) {
          out.push_back(text_member(sheet["properties"], "title"));
        }
      }
    }
    return out;
  }
};

}  // namespace google_detail

// --- client ------------------------------------------------------------------

GoogleSheetsClient::GoogleSheetsClient(const ServiceAccountKey& key, GoogleScopes scopes, GoogleSheetsOptions options)
    : session_(std::make_shared<google_detail::Session>()) {
  session_->key = key;
  session_->scope = join(google_scope_urls(scopes), " ");
  session_->signing_key_pem = checked_rsa_key(key);
  session_->options = std::move(options);
  if (session_->options.api_base_url.empty()) {
    session_->options.api_base_url = sheets_api_base_url();
  }
  while (!session_->options.api_base_url.empty() && session_->options.api_base_url.back() == '/') {
    session_->options.api_base_url.pop_back();
  }
  // Refused here already, before a token travels anywhere.
  require_https_url(session_->options.api_base_url);
  require_https_url(key.token_uri);
  if (!session_->options.http) {
    session_->options.http = session_->options.make_http ? session_->options.make_http() : make_http_client();
  }
}

namespace {

std::string checked_spreadsheet_id(std::string_view spreadsheet_id) {
  std::string id = trim(spreadsheet_id);
  if (id.empty()) {
    throw GoogleSheetsError("Chybí klíč tabulky Google (spreadsheet_id).");
  }
  return id;
}

// The worksheet title of a range as Google names it in an answer
// ("'Jobs ''A'''!B1", "Tarvo!A1:C3", "Tarvo").
std::string range_title(std::string_view range) {
  if (range.empty() || range.front() != '\'') {
    return std::string(range.substr(0, range.find('!')));
  }
  std::string title;
  for (std::size_t i = 1; i < range.size(); ++i) {
    if (range[i] != '\'') {
      title += range[i];
    } else if (i + 1 < range.size() && range[i + 1] == '\'') {
      title += '\'';
      ++i;
    } else {
      break;
    }
  }
  return title;
}

}  // namespace

Spreadsheet GoogleSheetsClient::open_by_key(std::string_view spreadsheet_id) const {
  const std::string id = checked_spreadsheet_id(spreadsheet_id);
  return Spreadsheet(session_, id, session_->titles(id));
}

Worksheet GoogleSheetsClient::worksheet(std::string_view spreadsheet_id, std::string_view title) const {
  return Worksheet(session_, checked_spreadsheet_id(spreadsheet_id), std::string(title));
}

const std::string& GoogleSheetsClient::client_email() const {
  return session_->key.client_email;
}

int GoogleSheetsClient::token_requests() const {
  return session_->token_requests;
}

GoogleSheetsClient authorize(const ServiceAccountKey& key, GoogleScopes scopes) {
  return GoogleSheetsClient(key, scopes);
}

GoogleSheetsClient authorize_from_config(const Json& main_config, GoogleScopes scopes,
                                         const HttpClientFactory& make_http) {
  GoogleSheetsOptions options;
  options.make_http = make_http;
  return GoogleSheetsClient(ServiceAccountKey::from_file(google_credentials_path(main_config)), scopes,
                            std::move(options));
}

Spreadsheet::Spreadsheet(std::shared_ptr<google_detail::Session> session, std::string id,
                         std::vector<std::string> titles)
    : session_(std::move(session)), id_(std::move(id)), titles_(std::move(titles)) {}

Worksheet Spreadsheet::worksheet(std::string_view title) const {
  // Compares with the titles fetched at opening, exactly and with letter case, and sends no
  // request. A worksheet added since then is found only after opening the spreadsheet again.
  for (const auto& t : titles_) {
    if (t == title) {
      return Worksheet(session_, id_, t);
    }
  }
  throw WorksheetNotFoundError(id_, std::string(title), titles_);
}

Worksheet::Worksheet(std::shared_ptr<google_detail::Session> session, std::string spreadsheet_id, std::string title)
    : session_(std::move(session)), spreadsheet_id_(std::move(spreadsheet_id)), title_(std::move(title)) {}

Json Worksheet::read_range(const std::string& a1_part, const char* major_dimension) const {
  const std::string range = a1_part.empty() ? quoted_title(title_) : quoted_title(title_) + "!" + a1_part;
  const std::string doing = "čtení listu '" + title_ + "'";
  const HttpResponse response =
      session_->api_get("/v4/spreadsheets/" + url_encode(spreadsheet_id_) + "/values/" + url_encode(range),
                        {{"valueRenderOption", "FORMATTED_VALUE"}, {"majorDimension", major_dimension}});
  const auto require_title = [this] {
    std::vector<std::string> titles = session_->titles(spreadsheet_id_);
    if (std::find(titles.begin(), titles.end(), title_) == titles.end()) {
      throw WorksheetNotFoundError(spreadsheet_id_, title_, std::move(titles));
    }
  };
  if (response.status == 400) {
    // The worksheet may not be there (never was, or went since the
    // spreadsheet was opened); only the titles tell that apart from any other
    // refused range.
    require_title();
  }
  if (response.status != 200) {
    session_->fail(response, spreadsheet_id_, doing);
  }
  const Json parsed = session_->parse_answer(response, doing);
  // Google names the range it read by the worksheet's own title: one found
  // under another letter case is not the worksheet asked for, which the
  // titles settle as they do for a worksheet opened from its spreadsheet.
  if (const auto answered = parsed.is_object() ? parsed.find("range") : parsed.end();
      answered != parsed.end() && answered->is_string() && range_title(answered->get<std::string>()) != title_) {
    require_title();
  }
  const auto values = parsed.is_object() ? parsed.find("values") : parsed.end();
  if (values == parsed.end() || !values->is_array()) {
    return Json::array();
  }
  return *values;
}

// Rows keep the length the API gives them. It omits trailing empty cells, so rows can differ in
// length and callers must check the size before indexing.
std::vector<std::vector<std::string>> Worksheet::get_all_values() const {
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : read_range("", "ROWS")) {
    std::vector<std::string> row;
    if (line.is_array()) {
      for (const auto& cell : line) {
        row.push_back(cell_text(cell));
      }
    }
    // Added even when the line was no array, so that positions in the result still match the rows
    // of the answer.
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> Worksheet::acell(std::string_view label) const {
  const std::string wanted = trim(label);
  // Checked before the request, so that a range or a column cannot slip in and return only its
  // first cell.
  if (!is_a1_label(wanted)) {
    throw ArgumentError("Neplatná adresa buňky: '" + std::string(label) + "'.");
  }
  const Json values = read_range(wanted, "ROWS");
  // An empty cell can arrive as no rows, as an empty row or as empty text; all three give nullopt.
  if (values.empty() || !values[0].is_array() || values[0].empty()) {
    return std::nullopt;
  }
  std::string text = cell_text(values[0][0]);
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

std::vector<std::string> Worksheet::col_values(int column) const {
  const std::string letters = column_letters(column);
  // Column 3 asks for "C:C". With COLUMNS as the major dimension the whole column is the single
  // inner array values[0]; with ROWS each cell would sit in an array of its own.
  const Json values = read_range(letters + ":" + letters, "COLUMNS");
  std::vector<std::string> out;
  if (!values.empty() && values[0].is_array()) {
    for (const auto& cell : values[0]) {
      out.push_back(cell_text(cell));
    }
  }
  return out;
}

}  // namespace runtime

/*
 * Plays an OAuth token endpoint and a read-only spreadsheet API through handlers registered on the
 * fake server. A signed assertion posted to /token is checked step by step; success stores a token
 * in tokens_, and a refusal is noted in rejections_. Spreadsheet calls look that token up in
 * check_access before they read spreadsheets_. The test and the server's threads share this state
 * under mutex_: the handlers, setters and getters lock it themselves, while check_access expects
 * its caller to hold it.
 */
#include "fake_services/fake_google.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fake_services {

namespace {

using Clock = std::chrono::steady_clock;

// Reads in binary mode, so the bytes arrive unchanged. Throws when the file does not open, which
// makes a missing key file stop the FakeGoogle constructor.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("fake Google: cannot read " + path.string());
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Strict base64url without padding, as a JWT must be written.
std::optional<std::string> base64url_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // Four characters carry three bytes, so a rest of two or three characters gives one or two
  // bytes. A rest of one holds 6 bits, too few for a byte, and cannot occur in valid text.
  if (text.size() % 4 == 1) {
    return std::nullopt;
  }
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) {
      return std::nullopt;
    }
    // Each character adds 6 bits and a byte is taken from the top as soon as 8 are there. For
    // "TQ": T is 19 and Q is 16, so the buffer is 19 * 64 + 16 = 1232 with 12 bits; 1232 >> 4 is
    // 77, the letter "M", and 4 bits are left over. Older bits shift out of the unsigned buffer
    // harmlessly, as the mask keeps just the low byte.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xffu);
    }
  }
  return out;
}

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// The BIO reads straight from the memory of pem, so pem must stay alive until BIO_free. The
// returned KeyPtr owns the key. Text that holds no readable private key throws instead of giving a
// null pointer.
KeyPtr load_private_key(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (key == nullptr) {
    throw std::runtime_error("fake Google: the test service account key does not load");
  }
  return KeyPtr(key);
}

// A private RSA key also contains the public half, so the same key object serves for verifying.
// OpenSSL returns 1 for success, 0 for a mismatch and possibly a negative number for other errors,
// hence the comparison with 1. Freeing a null context does nothing, so one exit path is enough.
bool verify_rs256(EVP_PKEY* key, std::string_view signed_part, std::string_view signature) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                   reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// The flat OAuth error body, with status 400 whatever the error. The spreadsheet calls use the
// nested shape of google_error instead.
FakeResponse oauth_error(const std::string& error, const std::string& description) {
  return FakeResponse::json(400, OrderedJson{{"error", error}, {"error_description", description}}.dump());
}

// Wall clock seconds, because iat and exp in a JWT count from the Unix epoch. The lifetime of
// issued tokens is measured with the steady Clock instead.
long long unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// --- A1 ranges -----------------------------------------------------------------

struct CellRange {
  std::string title;
  // 0-based, inclusive; absent bounds are open.
  std::optional<int> first_row, last_row, first_col, last_col;
};

// Letters are digits from 1 to 26 with no zero, and the final -1 makes the result 0-based: "A"
// gives 0, "Z" gives 25, and "AA" gives 1 * 26 + 1 - 1 = 26. Empty input would give -1, so
// parse_cell calls this just for a non-empty part.
int column_index(std::string_view letters) {
  int n = 0;
  for (char c : letters) {
    n = n * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
  }
  return n - 1;
}

// "B12" → column 1, row 11; "B" → column only; "12" → row only.
bool parse_cell(std::string_view text, std::optional<int>& col, std::optional<int>& row) {
  // Splits leading letters from the rest, which must be digits alone. A part that is missing
  // leaves its output untouched, so the caller's empty optional goes on meaning an open bound.
  // Text with neither part, or with anything after the digits, is refused.
  std::size_t i = 0;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
  const std::string_view letters = text.substr(0, i);
  const std::string_view digits = text.substr(i);
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  if (letters.empty() && digits.empty()) return false;
  if (!letters.empty()) col = column_index(letters);
  if (!digits.empty()) row = std::stoi(std::string(digits)) - 1;
  return true;
}

// Splits a range into title and bounds. For 'It''s'!B2:C the title is It's, the first cell is
// column 1, row 1, and the last is column 2 with no row, so the range runs down to the end of the
// sheet. Gives nullopt for text that does not fit the form; whether the title exists is checked
// later by values().
std::optional<CellRange> parse_range(const std::string& text) {
  CellRange range;
  std::string rest;
  if (!text.empty() && text.front() == '\'') {
    std::size_t i = 1;
    while (i < text.size()) {
      if (text[i] == '\'') {
        // Inside quotes a doubled quote stands for one quote character and does not end the title.
        if (i + 1 < text.size() && text[i + 1] == '\'') {
          range.title += '\'';
          i += 2;
          continue;
        }
        break;
      }
      range.title += text[i++];
    }
    // The text ended without a closing quote.
    if (i >= text.size()) return std::nullopt;
    rest = text.substr(i + 1);
    if (!rest.empty()) {
      if (rest.front() != '!') return std::nullopt;
      rest = rest.substr(1);
    }
  } else {
    // Without a "!" the find gives npos, and substr then takes the whole text as the title. A bare
    // "B2" is therefore looked up as a sheet name, not as a cell.
    const std::size_t bang = text.find('!');
    range.title = text.substr(0, bang);
    rest = bang == std::string::npos ? std::string() : text.substr(bang + 1);
  }
  // A title alone leaves all four bounds open, which selects the whole sheet.
  if (rest.empty()) {
    return range;
  }
  const std::size_t colon = rest.find(':');
  std::optional<int> c1, r1, c2, r2;
  if (!parse_cell(std::string_view(rest).substr(0, colon), c1, r1)) return std::nullopt;
  // Without a colon both ends are the same: "B2" is one cell, while "B" fixes the column at both
  // ends and leaves the rows open.
  if (colon == std::string::npos) {
    c2 = c1;
    r2 = r1;
  } else if (!parse_cell(std::string_view(rest).substr(colon + 1), c2, r2)) {
    return std::nullopt;
  }
  range.first_col = c1;
  range.first_row = r1;
  range.last_col = c2;
  range.last_row = r2;
  return range;
}

// The reverse of column_index, used to look up unformatted values. Letters come out last one
// first, so each goes in at the front. For column 26, row 0: n is 27 and gives "A", then (27 - 1)
// / 26 = 1 gives another "A", so the label is "AA1".
std::string a1_label(int col, int row) {
  std::string letters;
  for (int n = col + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters + std::to_string(row + 1);
}

// Just the empty string counts as empty. An unformatted 0 or false is a value and must survive the
// trimming in values().
bool is_empty_cell(const OrderedJson& v) {
  return v.is_string() && v.get<std::string>().empty();
}

}  // namespace

// The code is used twice, as the HTTP status and inside the body, so the two agree.
FakeResponse google_error(int code, const std::string& message, const std::string& status) {
  return FakeResponse::json(code,
                            OrderedJson{{"error", {{"code", code}, {"message", message}, {"status", status}}}}.dump());
}

FakeGoogle::FakeGoogle(FakeHttpsServer& server)
    : server_(server),
      private_key_pem_(read_text(service_account_private_key_file())),
      stranger_private_key_pem_(read_text(stranger_service_account_private_key_file())) {
  // The result is dropped; the call is there to make an unusable key file fail here, where the
  // test sees the exception. In token() the server would turn it into a 500 answer.
  load_private_key(private_key_pem_);
  // The handlers keep this pointer and are not taken back, so this object must outlive the
  // requests the server still handles.
  server_.on("POST", "/token", [this](const RecordedRequest& r) { return token(r); });
  server_.on_prefix("GET", "/v4/spreadsheets/", [this](const RecordedRequest& r) {
    const std::string rest = r.path.substr(std::string("/v4/spreadsheets/").size());
    // The path after the prefix is cut at "/values/": "abc/values/Sheet1!A1" gives the id "abc"
    // and the range "Sheet1!A1". Without that part, a rest with no further slash is taken as an id
    // for metadata(), and anything else gets a 404.
    const std::size_t values = rest.find("/values/");
    if (values == std::string::npos) {
      return rest.find('/') == std::string::npos ? metadata(r, rest)
                                                 : google_error(404, "Method not found.", "NOT_FOUND");
    }
    // The local variable values hides the method of the same name, so this-> is needed.
    return this->values(r, rest.substr(0, values), rest.substr(values + std::string("/values/").size()));
  });
}

// token_uri comes from the running server, port included. A client that follows the key file posts
// to this fake and signs the same address as aud, which token() compares exactly.
OrderedJson FakeGoogle::service_account_key() const {
  return OrderedJson{
      {"type", "service_account"},
      {"project_id", "tarvo-tests"},
      {"private_key_id", PRIVATE_KEY_ID},
      {"private_key", private_key_pem_},
      {"client_email", CLIENT_EMAIL},
      {"client_id", "100000000000000000001"},
      {"auth_uri", server_.url("/o/oauth2/auth")},
      {"token_uri", token_uri()},
      {"auth_provider_x509_cert_url", server_.url("/oauth2/v1/certs")},
      {"client_x509_cert_url", server_.url("/robot/v1/metadata/x509/tarvo-sheets")},
      {"universe_domain", "googleapis.com"},
  };
}

// Email and key id stay the same, so an assertion signed with this key passes the form checks and
// fails at the signature.
OrderedJson FakeGoogle::stranger_service_account_key() const {
  OrderedJson key = service_account_key();
  key["private_key"] = stranger_private_key_pem_;
  return key;
}

// Creates missing parent folders and replaces an existing file.
void FakeGoogle::write_service_account_key(const fs::path& file) const {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << service_account_key().dump(2) << "\n";
}

// An id that is already there gets its worksheets replaced, so a test can change a spreadsheet
// between two requests.
void FakeGoogle::add_spreadsheet(const std::string& id, std::vector<FakeWorksheet> worksheets) {
  std::lock_guard lock(mutex_);
  spreadsheets_[id] = std::move(worksheets);
}

// The id must also be added with add_spreadsheet: check_access looks for the spreadsheet first and
// answers 404 for an unknown one, denied or not.
void FakeGoogle::deny_access(const std::string& id) {
  std::lock_guard lock(mutex_);
  denied_.insert(id);
}

// Issued tokens hold a fixed end time and are not affected. A lifetime of zero gives tokens that
// are already expired when first used, as check_access refuses at the exact end time too.
void FakeGoogle::set_token_lifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(mutex_);
  token_lifetime_ = lifetime;
}

// token() looks at the refusal after its own checks, so a faulty assertion still gets its own
// error and not this one.
void FakeGoogle::refuse_grants(const std::string& error, const std::string& description) {
  std::lock_guard lock(mutex_);
  refusal_error_ = error;
  refusal_description_ = description;
}

void FakeGoogle::revoke_tokens() {
  std::lock_guard lock(mutex_);
  // The entries stay in the map and are just marked; tokens issued later start with revoked set to
  // false.
  for (auto& [token, issued] : tokens_) {
    issued.revoked = true;
  }
}

// Returns a copy made under the lock, so a test can go through it while the server grants more
// tokens.
std::vector<TokenGrant> FakeGoogle::grants() const {
  std::lock_guard lock(mutex_);
  return grants_;
}

std::vector<std::string> FakeGoogle::rejections() const {
  std::lock_guard lock(mutex_);
  return rejections_;
}

// Holds the lock from start to end, which also covers the changes the reject helper makes. The
// checks run from the outside in: form, JWT structure, signature, claims, and last the refusal a
// test may have set. The first failure decides the answer, and nothing is issued before all have
// passed.
FakeResponse FakeGoogle::token(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  auto reject = [this](const std::string& error, const std::string& description) {
    rejections_.push_back(description);
    return oauth_error(error, description);
  };
  const std::string content_type = request.header("Content-Type").value_or("");
  // Compares the beginning alone, so a charset after the type is accepted.
  if (content_type.rfind("application/x-www-form-urlencoded", 0) != 0) {
    return reject("invalid_request", "Content-Type must be application/x-www-form-urlencoded");
  }
  std::string grant_type;
  std::string assertion;
  // When a field comes twice, the last one counts.
  for (const auto& [name, value] : parse_form(request.body)) {
    if (name == "grant_type") grant_type = value;
    if (name == "assertion") assertion = value;
  }
  if (grant_type != "urn:ietf:params:oauth:grant-type:jwt-bearer") {
    return reject("unsupported_grant_type", "Invalid grant_type: " + grant_type);
  }
  const std::size_t dot1 = assertion.find('.');
  // With no first dot the second is npos as well, so one test on dot2 covers both. A third dot
  // means too many parts.
  const std::size_t dot2 = dot1 == std::string::npos ? dot1 : assertion.find('.', dot1 + 1);
  if (dot2 == std::string::npos || assertion.find('.', dot2 + 1) != std::string::npos) {
    return reject("invalid_grant", "Invalid JWT: not three base64url parts");
  }
  const auto header_text = base64url_decode(std::string_view(assertion).substr(0, dot1));
  const auto claims_text = base64url_decode(std::string_view(assertion).substr(dot1 + 1, dot2 - dot1 - 1));
  const auto signature = base64url_decode(std::string_view(assertion).substr(dot2 + 1));
  if (!header_text || !claims_text || !signature) {
    return reject("invalid_grant", "Invalid JWT: a part is not unpadded base64url");
  }
  OrderedJson header;
  OrderedJson claims;
  try {
    header = OrderedJson::parse(*header_text);
    claims = OrderedJson::parse(*claims_text);
  } catch (const std::exception&) {
    return reject("invalid_grant", "Invalid JWT: header or claims are not JSON");
  }
  // A missing typ is accepted, but one that is present must be "JWT". The kid is not checked, just
  // recorded in the grant.
  if (!header.is_object() || header.value("alg", "") != "RS256" || header.value("typ", "JWT") != "JWT") {
    return reject("invalid_grant", "Invalid JWT header: alg must be RS256");
  }
  const KeyPtr key = load_private_key(private_key_pem_);
  // The signature covers the encoded header and claims with the dot between them, exactly as sent.
  // The decoded text must not be used here, since encoding JSON again could give other bytes.
  if (!verify_rs256(key.get(), std::string_view(assertion).substr(0, dot2), *signature)) {
    return reject("invalid_grant", "Invalid JWT Signature.");
  }
  // Testing contains first matters, because operator[] on a non-const object would add a missing
  // claim as null.
  if (!claims.is_object() || !claims.contains("iss") || claims["iss"] != CLIENT_EMAIL) {
    return reject("invalid_grant", "Invalid email or User ID");
  }
  if (!claims.contains("aud") || claims["aud"] != token_uri()) {
    return reject("invalid_grant", "Invalid JWT: aud must be the token URI");
  }
  if (!claims.contains("scope") || !claims["scope"].is_string() || claims["scope"].get<std::string>().empty()) {
    return reject("invalid_scope", "Invalid OAuth scope or ID token audience provided.");
  }
  const long long now = unix_now();
  const bool times_are_numbers = claims.contains("iat") && claims["iat"].is_number_integer() &&
                                 claims.contains("exp") && claims["exp"].is_number_integer();
  // The zeros are mere placeholders: the condition below tests times_are_numbers first and rejects
  // before they count.
  const long long iat = times_are_numbers ? claims["iat"].get<long long>() : 0;
  const long long exp = times_are_numbers ? claims["exp"].get<long long>() : 0;
  // With now at 1000000, iat may lie from 999700 to 1000060, which leaves room for clocks that
  // differ a little. exp must be later than both now and iat, and at most 3600 after iat: a
  // lifetime of exactly 3600 passes, 3601 does not.
  if (!times_are_numbers || iat > now + 60 || iat < now - 300 || exp <= now || exp - iat > 3600 || exp <= iat) {
    return reject("invalid_grant",
                  "Invalid JWT: Token must be a short-lived token (60 minutes) and in a reasonable timeframe. "
                  "Check your iat and exp values in the JWT claim.");
  }
  if (!refusal_error_.empty()) {
    return reject(refusal_error_, refusal_description_);
  }
  // grants_ just grows, so its size gives each token a new number and no earlier token is
  // overwritten.
  const std::string access_token = "ya29.fake-" + std::to_string(grants_.size() + 1);
  tokens_[access_token] = IssuedToken{claims["scope"].get<std::string>(), Clock::now() + token_lifetime_, false};
  grants_.push_back(TokenGrant{CLIENT_EMAIL, claims["scope"].get<std::string>(), claims["aud"].get<std::string>(), iat,
                               exp, header.value("kid", ""), access_token});
  return FakeResponse::json(
      200,
      OrderedJson{{"access_token", access_token}, {"expires_in", token_lifetime_.count()}, {"token_type", "Bearer"}}
          .dump());
}

// The caller must hold mutex_; locking it again here would deadlock. The order decides which error
// wins: bad token 401, scope too narrow 403, unknown spreadsheet 404, denied spreadsheet 403.
std::optional<FakeResponse> FakeGoogle::check_access(const RecordedRequest& request, const std::string& id) const {
  const std::string authorization = request.header("Authorization").value_or("");
  const std::string prefix = "Bearer ";
  // A missing header, another scheme and an unknown token all end up as end() and get the same
  // 401.
  const auto found =
      authorization.rfind(prefix, 0) == 0 ? tokens_.find(authorization.substr(prefix.size())) : tokens_.end();
  if (found == tokens_.end() || found->second.revoked || Clock::now() >= found->second.expires) {
    return google_error(401,
                        "Request had invalid authentication credentials. Expected OAuth 2 access token, login "
                        "cookie or other valid authentication credential.",
                        "UNAUTHENTICATED");
  }
  static const std::vector<std::string> reaching = {
      "https://www.googleapis.com/auth/spreadsheets", "https://www.googleapis.com/auth/spreadsheets.readonly",
      "https://www.googleapis.com/auth/drive", "https://www.googleapis.com/auth/drive.readonly",
      "https://spreadsheets.google.com/feeds"};
  bool scope_ok = false;
  // The scope claim is a list separated by blanks, and one fitting entry is enough. Entries are
  // compared whole, so a scope ending in "drive.file" does not pass as "drive".
  std::istringstream scopes(found->second.scope);
  for (std::string s; scopes >> s;) {
    scope_ok = scope_ok || std::find(reaching.begin(), reaching.end(), s) != reaching.end();
  }
  if (!scope_ok) {
    return google_error(403, "Request had insufficient authentication scopes.", "PERMISSION_DENIED");
  }
  if (spreadsheets_.find(id) == spreadsheets_.end()) {
    return google_error(404, "Requested entity was not found.", "NOT_FOUND");
  }
  if (denied_.count(id) != 0) {
    return google_error(403, "The caller does not have permission", "PERMISSION_DENIED");
  }
  return std::nullopt;
}

FakeResponse FakeGoogle::metadata(const RecordedRequest& request, const std::string& id) {
  std::lock_guard lock(mutex_);
  if (auto refused = check_access(request, id)) {
    return *refused;
  }
  OrderedJson sheets = OrderedJson::array();
  int index = 0;
  // check_access has made sure the id exists, so operator[] finds the entry and does not create an
  // empty one.
  for (const auto& sheet : spreadsheets_[id]) {
    sheets.push_back(
        {{"properties", {{"sheetId", 1000 + index}, {"title", sheet.title}, {"index", index}, {"sheetType", "GRID"}}}});
    ++index;
  }
  return FakeResponse::json(200, OrderedJson{{"spreadsheetId", id}, {"sheets", sheets}}.dump());
}

FakeResponse FakeGoogle::values(const RecordedRequest& request, const std::string& id, const std::string& range_text) {
  std::lock_guard lock(mutex_);
  if (auto refused = check_access(request, id)) {
    return *refused;
  }
  const auto range = parse_range(range_text);
  // Points into spreadsheets_, so it is valid just as long as the lock is held. An unreadable
  // range and an unknown title both leave it null and share one error. Titles must match exactly,
  // including case.
  const FakeWorksheet* sheet = nullptr;
  if (range) {
    for (const auto& s : spreadsheets_[id]) {
      if (s.title == range->title) {
        sheet = &s;
      }
    }
  }
  if (sheet == nullptr) {
    return google_error(400, "Unable to parse range: " + range_text, "INVALID_ARGUMENT");
  }
  const std::string render = request.param("valueRenderOption").value_or("FORMATTED_VALUE");
  const std::string major = request.param("majorDimension").value_or("ROWS");
  if (major != "ROWS" && major != "COLUMNS") {
    return google_error(400, "Invalid value at 'major_dimension'", "INVALID_ARGUMENT");
  }
  // Rows may differ in length; the widest one sets the column count.
  const int row_count = static_cast<int>(sheet->rows.size());
  int col_count = 0;
  for (const auto& row : sheet->rows) {
    col_count = std::max(col_count, static_cast<int>(row.size()));
  }
  const int r1 = range->first_row.value_or(0);
  // Open ends become the last row or column, and ends beyond the data are pulled back. With 3
  // rows, "A2:B10" gives r1 = 1 and r2 = min(9, 2) = 2. A start past the data, or a sheet without
  // rows, leaves the last index below the first, so the loops add no cells.
  const int r2 = std::min(range->last_row.value_or(row_count - 1), row_count - 1);
  const int c1 = range->first_col.value_or(0);
  const int c2 = std::min(range->last_col.value_or(col_count - 1), col_count - 1);
  auto cell = [&](int r, int c) -> OrderedJson {
    const auto& row = sheet->rows[static_cast<std::size_t>(r)];
    // A row shorter than the sheet's widest one reads as empty cells at its end.
    const std::string shown = c < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(c)] : std::string();
    // Any option other than FORMATTED_VALUE asks for the raw value. A cell without an entry in
    // unformatted falls back to its displayed text, and a cell displayed as empty stays empty.
    if (render != "FORMATTED_VALUE" && !shown.empty()) {
      const auto raw = sheet->unformatted.find(a1_label(c, r));
      if (raw != sheet->unformatted.end()) {
        return raw->second;
      }
    }
    return shown;
  };
  // Google leaves out trailing empty cells of each line and trailing empty
  // lines; empty lines in between stay as [].
  OrderedJson lines = OrderedJson::array();
  const bool by_rows = major == "ROWS";
  const int outer_first = by_rows ? r1 : c1;
  const int outer_last = by_rows ? r2 : c2;
  // The outer loop makes the lines and the inner one their cells, swapped for COLUMNS. Rows
  // ["a","b"] and ["c",""] give [["a","b"],["c"]] by rows and [["a","c"],["b"]] by columns.
  for (int o = outer_first; o <= outer_last; ++o) {
    OrderedJson line = OrderedJson::array();
    for (int i = by_rows ? c1 : r1; i <= (by_rows ? c2 : r2); ++i) {
      line.push_back(by_rows ? cell(o, i) : cell(i, o));
    }
    while (!line.empty() && is_empty_cell(line.back())) {
      line.erase(line.size() - 1);
    }
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) {
    lines.erase(lines.size() - 1);
  }
  OrderedJson body = {{"range", range_text}, {"majorDimension", major}};
  // A range without content gets no "values" field at all, so the client has to cope with its
  // absence.
  if (!lines.empty()) {
    body["values"] = lines;
  }
  return FakeResponse::json(200, body.dump());
}

}  // namespace fake_services

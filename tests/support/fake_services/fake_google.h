#pragma once

// Google's token endpoint and the Sheets API (v4) as far as the program uses
// them, played on a FakeHttpsServer:
//
//   POST /token                                 JWT bearer grant; the assertion
//        is checked like Google does: RS256 signature against the test service
//        account's public key, iss, scope, aud, iat and exp
//   GET  /v4/spreadsheets/{id}                  sheet titles
//   GET  /v4/spreadsheets/{id}/values/{range}   values, as displayed or not
//
// Sheets calls need a token this fake issued, still valid, with a scope that
// reaches spreadsheets. Errors come in Google's JSON error shape.

#include "fake_services/fake_https_server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <set>

namespace fake_services {

using OrderedJson = nlohmann::ordered_json;

struct FakeWorksheet {
  std::string title;
  // Cell texts as the sheet displays them, row by row; "" is an empty cell.
  std::vector<std::vector<std::string>> rows;
  // What UNFORMATTED_VALUE gives for some cells ("B1" → 45939), where it
  // differs from the displayed text.
  std::map<std::string, OrderedJson> unformatted = {};
};

// One token request that the endpoint granted.
struct TokenGrant {
  std::string issuer;
  std::string scope;
  std::string audience;
  long long issued_at = 0;
  long long expires_at = 0;
  std::string key_id;
  std::string access_token;
};

class FakeGoogle {
 public:
  static constexpr const char* CLIENT_EMAIL = "tarvo-sheets@tarvo-tests.iam.gserviceaccount.com";
  static constexpr const char* PRIVATE_KEY_ID = "0f1e2d3c4b5a69788796a5b4c3d2e1f000112233";

  explicit FakeGoogle(FakeHttpsServer& server);

  std::string token_uri() const { return server_.url("/token"); }
  std::string sheets_api_url() const { return server_.base_url(); }

  // A key file as Google issues it, with token_uri pointing at this fake.
  OrderedJson service_account_key() const;
  // The same account name with a private key the endpoint does not know.
  OrderedJson stranger_service_account_key() const;
  void write_service_account_key(const fs::path& file) const;

  void add_spreadsheet(const std::string& id, std::vector<FakeWorksheet> worksheets);
  // The service account may not read this spreadsheet (403).
  void deny_access(const std::string& id);

  // expires_in of the tokens issued from now on (default 3599 s).
  void set_token_lifetime(std::chrono::seconds lifetime);
  // The endpoint refuses every grant with this OAuth error until called with
  // an empty error.
  void refuse_grants(const std::string& error, const std::string& description);
  // Tokens issued so far stop working (401), as after a revocation.
  void revoke_tokens();

  std::vector<TokenGrant> grants() const;
  // Why each refused token request was refused, in order.
  std::vector<std::string> rejections() const;

 private:
  struct IssuedToken {
    std::string scope;
    std::chrono::steady_clock::time_point expires;
    bool revoked = false;
  };

  FakeResponse token(const RecordedRequest& request);
  FakeResponse metadata(const RecordedRequest& request, const std::string& id);
  FakeResponse values(const RecordedRequest& request, const std::string& id, const std::string& range);
  // Empty when the request may go on; otherwise the error answer.
  std::optional<FakeResponse> check_access(const RecordedRequest& request, const std::string& id) const;

  FakeHttpsServer& server_;
  std::string private_key_pem_;
  std::string stranger_private_key_pem_;

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<FakeWorksheet>> spreadsheets_;
  std::set<std::string> denied_;
  std::chrono::seconds token_lifetime_{3599};
  std::string refusal_error_;
  std::string refusal_description_;
  std::map<std::string, IssuedToken> tokens_;
  std::vector<TokenGrant> grants_;
  std::vector<std::string> rejections_;
};

// Google's error body: {"error": {"code", "message", "status"}}.
FakeResponse google_error(int code, const std::string& message, const std::string& status);

}  // namespace fake_services

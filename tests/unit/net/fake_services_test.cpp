// The fake services themselves: what the task tests rely on them to check
// and to answer. Requests go through the real HTTPS client.

#include "fake_services/fake_google.h"
#include "fake_services/fake_httpsms.h"
#include "net/curl_http_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

using fake_services::FakeHttpsServer;
using fake_services::FakeResponse;
using fake_services::RecordedRequest;
using Json = nlohmann::ordered_json;

class FakeServicesTest : public ::testing::Test {
 protected:
  fake_services::TrustTestCa trust;
  FakeHttpsServer server;
  std::unique_ptr<runtime::HttpClient> client = net::make_curl_http_client();

  runtime::HttpResponse call(const std::string& method, const std::string& path_and_query,
                             const runtime::HttpHeaders& headers = {}, const std::string& body = {}) {
    runtime::HttpRequest r;
    r.method = method;
    r.url = server.url(path_and_query);
    r.headers = headers;
    r.body = body;
    return client->send(r);
  }
};

TEST_F(FakeServicesTest, ScriptedAnswersComeInOrderTheLastRepeatsAndLaterHandlersWin) {
  server.on("GET", "/x", [](const RecordedRequest&) { return FakeResponse::json(200, "old"); });
  server.script("GET", "/x", {FakeResponse::json(503, "a"), FakeResponse::json(200, "b")});
  server.on_prefix("*", "/boom/", [](const RecordedRequest&) -> FakeResponse { throw std::runtime_error("bug"); });
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    const auto r = call("GET", "/x");
    seen.push_back(std::to_string(r.status) + r.body);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"503a", "200b", "200b"}));
  EXPECT_EQ(call("POST", "/x").status, 404);
  EXPECT_EQ(call("DELETE", "/boom/1").status, 500);
  const auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 5u);
  EXPECT_EQ(recorded[3].method, "POST");
  EXPECT_EQ(recorded[4].path, "/boom/1");
}

// --- Google token endpoint -----------------------------------------------------

std::string b64url(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string rs256(const std::string& pem, const std::string& data) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t len = 0;
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
  EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::string sig(len, '\0');
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(data.data()), data.size());
  sig.resize(len);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return sig;
}

TEST_F(FakeServicesTest, TheTokenEndpointChecksTheAssertionLikeGoogle) {
  fake_services::FakeGoogle google(server);
  const std::string pem = google.service_account_key()["private_key"];
  const std::string stranger = google.stranger_service_account_key()["private_key"];
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const Json good_claims = {{"iss", fake_services::FakeGoogle::CLIENT_EMAIL},
                            {"scope", "https://www.googleapis.com/auth/drive"},
                            {"aud", google.token_uri()},
                            {"iat", now},
                            {"exp", now + 3600}};
  const Json good_header = {{"alg", "RS256"}, {"typ", "JWT"}};
  auto jwt = [&](const Json& header, const Json& claims, const std::string& key) {
    const std::string input = b64url(header.dump()) + "." + b64url(claims.dump());
    return input + "." + b64url(rs256(key, input));
  };
  auto with = [&](const char* name, Json value) {
    Json c = good_claims;
    c[name] = std::move(value);
    return c;
  };
  struct Case {
    const char* name;
    std::string assertion;
    std::string grant_type = "urn:ietf:params:oauth:grant-type:jwt-bearer";
    const char* reason = nullptr;  // nullptr: granted
  } cases[] = {
      {"good", jwt(good_header, good_claims, pem)},
      {"other key", jwt(good_header, good_claims, stranger), "urn:ietf:params:oauth:grant-type:jwt-bearer",
       "Invalid JWT Signature."},
      {"HS256 header", jwt({{"alg", "HS256"}}, good_claims, pem), "urn:ietf:params:oauth:grant-type:jwt-bearer",
       "Invalid JWT header: alg must be RS256"},
      {"other issuer", jwt(good_header, with("iss", "x@y.z"), pem), "urn:ietf:params:oauth:grant-type:jwt-bearer",
       "Invalid email or User ID"},
      {"other audience", jwt(good_header, with("aud", "https://oauth2.googleapis.com/token"), pem),
       "urn:ietf:params:oauth:grant-type:jwt-bearer", "Invalid JWT: aud must be the token URI"},
      {"no scope", jwt(good_header, with("scope", ""), pem), "urn:ietf:params:oauth:grant-type:jwt-bearer",
       "Invalid OAuth scope or ID token audience provided."},
      {"two hours", jwt(good_header, with("exp", now + 7200), pem), "urn:ietf:params:oauth:grant-type:jwt-bearer",
       "Invalid JWT: Token must be a short-lived token"},
      {"expired", jwt(good_header, with("iat", now - 4000), pem), "urn:ietf:params:oauth:grant-type:jwt-bearer",
       "Invalid JWT: Token must be a short-lived token"},
      {"padded", jwt(good_header, good_claims, pem) + "=", "urn:ietf:params:oauth:grant-type:jwt-bearer",
       "Invalid JWT: a part is not unpadded base64url"},
      {"other grant", jwt(good_header, good_claims, pem), "client_credentials",
       "Invalid grant_type: client_credentials"},
  };
  std::size_t granted = 0;
  for (const auto& c : cases) {
    const auto r = call("POST", "/token", {{"Content-Type", "application/x-www-form-urlencoded"}},
                        runtime::encode_query({{"grant_type", c.grant_type}, {"assertion", c.assertion}}));
    if (c.reason == nullptr) {
      ++granted;
      EXPECT_EQ(r.status, 200) << c.name << ": " << r.body;
      EXPECT_EQ(Json::parse(r.body).value("token_type", ""), "Bearer");
    } else {
      EXPECT_EQ(r.status, 400) << c.name;
      ASSERT_FALSE(google.rejections().empty());
      EXPECT_EQ(google.rejections().back().rfind(c.reason, 0), 0u) << c.name << ": " << google.rejections().back();
    }
  }
  EXPECT_EQ(google.grants().size(), granted);
}

// --- httpSMS -------------------------------------------------------------------

TEST_F(FakeServicesTest, HttpSmsAcceptsAndRefusesSendsAndRemembersTheAccepted) {
  fake_services::FakeHttpSms sms(server, "key-1");
  const runtime::HttpHeaders json_headers = {{"x-api-key", "key-1"}, {"Content-Type", "application/json"}};
  const std::string body = R"({"from":"+420111","to":"+420222","content":"Dobrý den","request_id":"r1"})";
  struct Case {
    int configured;
    runtime::HttpHeaders headers;
    std::string body;
    int expected;
    bool remembered;
  } cases[] = {
      {200, json_headers, body, 200, true},
      {202, json_headers, body, 202, true},
      {400, json_headers, body, 400, false},
      {500, json_headers, body, 500, false},
      {200, {{"x-api-key", "wrong"}}, body, 401, false},
      {200, json_headers, R"({"from":"+420111","content":"x"})", 422, false},
      {200, json_headers, "not json", 400, false},
  };
  int remembered = 0;
  for (const auto& c : cases) {
    sms.set_send_status(c.configured);
    const auto r = call("POST", "/v1/messages/send", c.headers, c.body);
    EXPECT_EQ(r.status, c.expected) << c.body;
    remembered += c.remembered ? 1 : 0;
  }
  ASSERT_EQ(sms.accepted_sends().size(), static_cast<std::size_t>(remembered));
  EXPECT_EQ(sms.accepted_sends()[0]["request_id"], "r1");
  const auto history =
      call("GET", "/v1/messages?skip=0&owner=%2B420111&contact=%2B420222&limit=100", {{"x-api-key", "key-1"}});
  const Json listed = Json::parse(history.body)["data"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["request_id"], "r1");
  EXPECT_EQ(listed[0]["status"], "pending");
  EXPECT_EQ(listed[0]["content"], "Dobrý den");
}

TEST_F(FakeServicesTest, HttpSmsHistoryPagesNewestFirstInEveryShape) {
  fake_services::FakeHttpSms sms(server, "key-1");
  for (int i = 0; i < 250; ++i) {
    sms.add_history({"+420111", "+420222", "zprava " + std::to_string(i), "delivered", "id-" + std::to_string(i)});
    if (i % 50 == 0) sms.add_history({"+420111", "+420999", "jinemu", "delivered", "other"});
  }
  using fake_services::HistoryShape;
  struct Case {
    HistoryShape shape;
    std::function<const Json*(const Json&)> list;
  } cases[] = {
      {HistoryShape::bare_array, [](const Json& j) { return &j; }},
      {HistoryShape::data_array, [](const Json& j) { return &j.at("data"); }},
      {HistoryShape::data_messages, [](const Json& j) { return &j.at("data").at("messages"); }},
      {HistoryShape::data_items, [](const Json& j) { return &j.at("data").at("items"); }},
      {HistoryShape::data_results, [](const Json& j) { return &j.at("data").at("results"); }},
  };
  for (const auto& c : cases) {
    sms.set_history_shape(c.shape);
    std::vector<std::size_t> sizes;
    std::string first_of_last_page;
    for (int skip = 0; skip < 300; skip += 100) {
      const auto r =
          call("GET", "/v1/messages?skip=" + std::to_string(skip) + "&owner=%2B420111&contact=%2B420222&limit=100",
               {{"x-api-key", "key-1"}});
      ASSERT_EQ(r.status, 200);
      const Json parsed = Json::parse(r.body);
      const Json& list = *c.list(parsed);
      ASSERT_TRUE(list.is_array());
      sizes.push_back(list.size());
      if (skip == 200) first_of_last_page = list[0]["request_id"];
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
    EXPECT_EQ(first_of_last_page, "id-200");
  }
  sms.set_history_shape(HistoryShape::unexpected);
  const Json odd = Json::parse(
      call("GET", "/v1/messages?skip=0&owner=%2B420111&contact=%2B420222&limit=100", {{"x-api-key", "key-1"}}).body);
  EXPECT_FALSE(odd["data"].contains("messages") || odd["data"].contains("items") || odd["data"].contains("results"));

  sms.fail_history(502, "Bad Gateway");
  const auto failed =
      call("GET", "/v1/messages?skip=0&owner=%2B420111&contact=%2B420222&limit=100", {{"x-api-key", "key-1"}});
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(failed.body, "Bad Gateway");
  EXPECT_EQ(sms.history_requests(), 17u);
}

}  // namespace

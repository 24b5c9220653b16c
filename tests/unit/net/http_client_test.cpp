// The libcurl client against real HTTPS servers on 127.0.0.1.

#include "runtime/http_client.h"
#include "fake_services/fake_https_server.h"
#include "net/curl_http_client.h"
#include "runtime/services.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using fake_services::FakeHttpsServer;
using fake_services::FakeResponse;
using fake_services::RecordedRequest;
using runtime::HttpError;
using runtime::HttpRequest;
using Kind = HttpError::Kind;
using namespace std::chrono_literals;

// Derives neither from std::exception nor from HttpError, so it reaches a caller intact when the
// client passes on whatever a callback threw, and is lost when it handles just the types it knows.
struct CustomStop {
  int code;
};

// Members are built in the order written and destroyed in reverse: trust exists before the server
// and the client are made, and the client is gone before the server it may hold connections to.
// Keep that order when adding members.
class HttpClientTest : public ::testing::Test {
 protected:
  fake_services::TrustTestCa trust;
  FakeHttpsServer server;
  std::unique_ptr<runtime::HttpClient> client = net::make_curl_http_client();

  // Sets the address and two bounded waits, so a stalled server ends in a failed test instead of a
  // hang. Method and redirect policy keep their defaults, and tests that need others overwrite the
  // fields afterwards.
  HttpRequest get(const std::string& path) {
    HttpRequest r;
    r.url = server.url(path);
    r.connect_timeout = 5s;
    r.read_timeout = 5s;
    return r;
  }

  // Sends and returns the error; fails the test when no error comes.
  static HttpError send_error(runtime::HttpClient& c, const HttpRequest& request) {
    // Catches HttpError alone; an exception of another type leaves the helper and fails the test
    // by itself.
    try {
      c.send(request);
    } catch (const HttpError& e) {
      return e;
    }
    // FAIL() contains a plain return and would not compile in a function with a result, hence
    // ADD_FAILURE. The returned error is a filler: a test that expects Kind::transfer still fails,
    // because the failure is already recorded.
    ADD_FAILURE() << "no HttpError for " << request.url;
    return HttpError(Kind::transfer, "");
  }
};

TEST_F(HttpClientTest, GetCarriesHeadersAndQueryAndReturnsTheAnswer) {
  server.on("GET", "/echo", [](const RecordedRequest&) {
    FakeResponse r = FakeResponse::json(200, R"({"ok":true})");
    r.headers.emplace_back("X-Trace", "abc 123");
    return r;
  });
  HttpRequest request = get("/echo");
  // The third pair puts a separator inside a name and a non-ASCII letter in the value. Left
  // unescaped, "a&b" would split into two parameters, and the "+" of the owner could be read back
  // as a space.
  request.url = runtime::url_with_query(request.url, {{"skip", "0"}, {"owner", "+420 111"}, {"a&b", "č"}});
  request.headers = {{"Accept", "application/json"}, {"x-api-key", "k-1"}};

  const auto response = client->send(request);

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"ok":true})");
  // The server sent "X-Trace" and the lookup asks for "x-trace": header names compare without
  // regard to case, on the answer here and on the recorded request below.
  EXPECT_EQ(response.header("x-trace"), "abc 123");
  EXPECT_EQ(response.header("CONTENT-TYPE"), "application/json");
  // Stops the test here when nothing was recorded, because the next line indexes the first
  // element.
  ASSERT_EQ(server.requests().size(), 1u);
  const auto seen = server.requests()[0];
  EXPECT_EQ(seen.method, "GET");
  // Escapes are per UTF-8 byte: "+" becomes %2B, the space %20 rather than "+", "&" %26, and the
  // two bytes of "č" become %C4%8D. The order of the pairs is kept.
  EXPECT_EQ(seen.query, "skip=0&owner=%2B420%20111&a%26b=%C4%8D");
  const std::vector<std::pair<std::string, std::string>> params = {{"skip", "0"}, {"owner", "+420 111"}, {"a&b", "č"}};
  EXPECT_EQ(seen.query_params, params);
  EXPECT_EQ(seen.header("X-API-KEY"), "k-1");
  EXPECT_EQ(seen.header("Accept"), "application/json");
}

TEST_F(HttpClientTest, PostSendsTheBodyAsIsWithoutWaitingForContinue) {
  server.script("POST", "/in", {FakeResponse::json(201, "{}")});
  HttpRequest request = get("/in");
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}};
  // Large enough that libcurl may want to announce the body with an Expect header first. The
  // quotes, the multi-byte letters and the final newline would reveal re-encoding, trimming or a
  // length counted in characters.
  request.body = std::string(5000, 'x') + "\"Příliš žluťoučký\"\n";

  const auto response = client->send(request);

  EXPECT_EQ(response.status, 201);
  const auto seen = server.requests_to("/in");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, request.body);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // A client that waits for "100 Continue" stalls for a second per request.
  EXPECT_FALSE(seen[0].header("Expect").has_value());
}

TEST_F(HttpClientTest, OtherMethodsAndAnyStatusComeBackAsResponses) {
  // 404, 500 and 503 must come back as ordinary responses, not exceptions, and the 302 is handed
  // over because the request does not ask for redirects to be followed. Kinds of HttpError are
  // left for exchanges that yield no usable answer.
  struct Case {
    std::string method;
    int status;
  } cases[] = {{"PUT", 404}, {"DELETE", 500}, {"PATCH", 503}, {"GET", 302}, {"HEAD", 204}};
  for (const auto& c : cases) {
    // Each method has a path of its own, so one case cannot use up another's answer. The HEAD
    // answer is scripted empty because HTTP allows no body there.
    server.script("*", "/s/" + c.method, {FakeResponse::json(c.status, c.method == "HEAD" ? "" : R"({"e":1})")});
    HttpRequest request = get("/s/" + c.method);
    request.method = c.method;
    const auto response = client->send(request);
    EXPECT_EQ(response.status, c.status) << c.method;
    // The route is registered for "*", so a wrong verb would still be answered; this comparison is
    // what proves that the verb was sent as given.
    EXPECT_EQ(server.requests().back().method, c.method);
  }
}

TEST_F(HttpClientTest, RefusesEveryAddressThatIsNotHttpsBeforeConnecting) {
  const std::string port = std::to_string(server.port());
  // The rows differ in what is wrong: a plain scheme in either letter case, a foreign scheme, no
  // scheme, no host, and a space in the path. Each reason has its own wording, while the kind is
  // invalid_url throughout.
  struct Case {
    std::string url;
    std::string text_part;
  } cases[] = {
      {"http://127.0.0.1:" + port + "/x?token=SECRET1", "Nešifrované spojení není povoleno"},
      {"HTTP://127.0.0.1:" + port + "/x", "Nešifrované spojení není povoleno"},
      {"ftp://127.0.0.1:" + port + "/x", "nepoužívá https://"},
      {"127.0.0.1:" + port + "/x", "musí začínat https://"},
      {"https:///x", "neobsahuje název serveru"},
      {"https://127.0.0.1:" + port + "/a b", "mezery"},
  };
  for (const auto& c : cases) {
    HttpRequest request = get("/");
    request.url = c.url;
    const HttpError e = send_error(*client, request);
    EXPECT_EQ(e.kind(), Kind::invalid_url) << c.url;
    EXPECT_NE(std::string(e.what()).find(c.text_part), std::string::npos) << e.what();
    // Just the first address carries the token, but the check costs nothing on the others. An
    // error text may end up in a log, so the query must not be quoted in it.
    EXPECT_EQ(std::string(e.what()).find("SECRET1"), std::string::npos) << e.what();
  }
  // The addresses use the port of a live server, so the refusals above cannot be mistaken for
  // failed connections.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientCertificates, AServerTheTrustedAuthorityDidNotIssueForThisHostIsRefused) {
  struct Case {
    fake_services::ServerCertificate certificate;
    const char* name;
  } cases[] = {{fake_services::ServerCertificate::stranger, "unknown issuer"},
               {fake_services::ServerCertificate::wrong_name, "other host name"}};
  fake_services::TrustTestCa trust;
  for (const auto& c : cases) {
    // Server and client are new in each round, so no connection or TLS session from the previous
    // certificate can be reused.
    FakeHttpsServer server(c.certificate);
    server.script("GET", "/x", {FakeResponse::json(200, "{}")});
    auto client = net::make_curl_http_client();
    HttpRequest request;
    request.url = server.url("/x");
    try {
      client->send(request);
      ADD_FAILURE() << c.name << ": the request went through";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), Kind::certificate) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("Certifikát serveru 127.0.0.1:"), std::string::npos) << e.what();
    }
    // The handshake fails before any HTTP is sent, so the server has no request to record. A
    // client that checked the certificate after sending would leave one here.
    EXPECT_TRUE(server.requests().empty()) << c.name;
  }
}

TEST(HttpClientCertificates, TheTestAuthorityIsTrustedOnlyThroughSslCertFile) {
  FakeHttpsServer server;
  server.script("GET", "/x", {FakeResponse::json(200, "{}")});
  HttpRequest request;
  request.url = server.url("/x");
  struct Case {
    // nullopt removes the variable, while an empty text sets it to nothing; both must end at the
    // system's store.
    std::optional<std::string> ssl_cert_file;
    // nullopt means that the request must succeed.
    std::optional<Kind> failure;
  } cases[] = {
      {std::nullopt, Kind::certificate},                                // the system's store
      {fake_services::stranger_ca_file().string(), Kind::certificate},  // another authority
      {"", Kind::certificate},                                          // empty counts as unset
      {"/nonexistent/bundle.pem", Kind::certificate},
      {fake_services::test_ca_file().string(), std::nullopt},
  };
  for (const auto& c : cases) {
    // Lives for one round, so a value from one case does not carry over to the next.
    test_support::ScopedEnv env;
    if (c.ssl_cert_file) {
      env.set("SSL_CERT_FILE", *c.ssl_cert_file);
    } else {
      env.unset("SSL_CERT_FILE");
    }
    // Made after the variable is set, so the case holds whether the client reads it at creation or
    // at each request. A client shared by all rounds could keep the first bundle.
    auto client = net::make_curl_http_client();
    const std::string label = c.ssl_cert_file.value_or("(unset)");
    try {
      EXPECT_EQ(client->send(request).status, 200) << label;
      // Reached when send returned, which is right just for the last row; for the others it
      // reports the missing refusal.
      EXPECT_FALSE(c.failure.has_value()) << label << ": went through";
    } catch (const HttpError& e) {
      // An ASSERT, because the next line dereferences the optional.
      ASSERT_TRUE(c.failure.has_value()) << label << ": " << e.what();
      EXPECT_EQ(e.kind(), *c.failure) << label << ": " << e.what();
      // A path that does not exist must be named together with the variable it came from,
      // otherwise the user sees a certificate error with no hint at the wrong setting.
      if (label == "/nonexistent/bundle.pem") {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/bundle.pem (SSL_CERT_FILE)"), std::string::npos) << e.what();
      }
    }
  }
  // Five attempts, four refused during the handshake, so one request arrived.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhenAskedAndOnlyToHttps) {
  // The target is relative, so the client must resolve it against the request's own address. This
  // one scripted answer serves both requests for /old below.
  server.script("GET", "/old", {FakeResponse::redirect("/new?x=1", 302)});
  server.on("GET", "/new", [](const RecordedRequest&) {
    FakeResponse r = FakeResponse::json(200, R"({"final":true})");
    r.headers.emplace_back("X-Hop", "final");
    return r;
  });
  server.script("GET", "/to-plain",
                {FakeResponse::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/new?token=SECRET2")});

  const auto not_followed = client->send(get("/old"));
  EXPECT_EQ(not_followed.status, 302);
  EXPECT_EQ(not_followed.header("Location"), "/new?x=1");
  // The 302 was returned without touching its target.
  EXPECT_EQ(server.count("GET", "/new"), 0u);

  HttpRequest follow = get("/old");
  follow.follow_redirects = true;
  const auto followed = client->send(follow);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, R"({"final":true})");
  EXPECT_EQ(followed.header("X-Hop"), "final");
  // Both hops deliver headers through the same transfer, so those collected for the 302 have to be
  // dropped when the next answer starts.
  EXPECT_FALSE(followed.header("Location").has_value()) << "headers of the hop leaked into the answer";
  EXPECT_EQ(followed.effective_url, server.url("/new?x=1"));

  HttpRequest to_plain = get("/to-plain");
  to_plain.follow_redirects = true;
  const HttpError e = send_error(*client, to_plain);
  // The target of a redirect obeys the same rule as the first address and fails with the same
  // kind, with its query kept out of the text.
  EXPECT_EQ(e.kind(), Kind::invalid_url) << e.what();
  EXPECT_NE(std::string(e.what()).find("nepoužívá https://"), std::string::npos) << e.what();
  EXPECT_EQ(std::string(e.what()).find("SECRET2"), std::string::npos) << e.what();
  // The one hit comes from the followed request above; the refused redirect added none.
  EXPECT_EQ(server.count("GET", "/new"), 1u);
}

TEST_F(HttpClientTest, ReadTimeOutIsSilenceNotTheLengthOfTheTransfer) {
  FakeResponse silent = FakeResponse::json(200, "{}");
  // Far beyond the 400 ms allowed below, so a slow test machine cannot turn the expected time-out
  // into an answer.
  silent.delay = 5s;
  server.script("GET", "/silent", {silent});
  FakeResponse steady = FakeResponse::text(200, std::string(2000, 'a'));
  // Eight pieces have seven gaps, 7 × 150 ms = 1.05 s. The whole takes over twice the read
  // time-out, yet each gap stays well below it, which separates a silence limit from a limit on
  // the transfer.
  steady.chunks = 8;
  steady.chunk_pause = 150ms;  // 1.05 s in all, never 400 ms quiet
  server.script("GET", "/steady", {steady});

  HttpRequest slow = get("/silent");
  slow.read_timeout = 400ms;
  // Had the client waited for the server, the answer would have been a 200.
  const HttpError e = send_error(*client, slow);
  EXPECT_EQ(e.kind(), Kind::timed_out) << e.what();
  // The limit is shown in seconds with a decimal comma: 400 ms reads "0,4 s".
  EXPECT_NE(std::string(e.what()).find("neodpověděl včas (0,4 s bez dat)"), std::string::npos) << e.what();

  HttpRequest flowing = get("/steady");
  flowing.read_timeout = 400ms;
  const auto response = client->send(flowing);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, std::string(2000, 'a'));
}

TEST_F(HttpClientTest, ATotalTimeOutEndsATrickleThatNeverFallsSilent) {
  FakeResponse trickle = FakeResponse::text(200, std::string(40, 'a'));
  trickle.chunks = 40;
  trickle.chunk_pause = 100ms;  // 4 s in all, never more than 0.1 s quiet
  server.script("GET", "/trickle", {trickle});

  HttpRequest r = get("/trickle");
  // Ten times the pause between pieces, so the read limit cannot fire and the time-out must come
  // from total_timeout.
  r.read_timeout = 1s;
  r.total_timeout = 700ms;
  const auto started = std::chrono::steady_clock::now();
  const HttpError e = send_error(*client, r);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(e.kind(), Kind::timed_out) << e.what();
  EXPECT_NE(std::string(e.what()).find("neposlal odpověď celou včas (limit 0,7 s na celý požadavek)"),
            std::string::npos)
      << e.what();
  // Loose on purpose: well above the 0.7 s limit for slow machines, yet below the 4 s of the full
  // answer, so waiting to the end would show.
  EXPECT_LT(took, 3s);

  // Without the limit the same answer arrives whole.
  r.total_timeout = 0ms;
  // Zero means no total limit. The same client is used again, so the transfer cut off above must
  // leave nothing behind that disturbs this one.
  EXPECT_EQ(client->send(r).body, std::string(40, 'a'));
}

TEST_F(HttpClientTest, ARequestThatMustNotRepeatReachesTheServerOnceWhenTheConnectionDrops) {
  server.script("GET", "/history", {FakeResponse::json(200, "[]")});
  FakeResponse dropped;
  dropped.drop_connection = true;
  server.script("POST", "/send", {dropped});
  // The two kinds of POST differ in the flag alone, so a different count at the server can come
  // from nothing else.
  const auto post = [&](bool must_not_repeat) {
    HttpRequest r = get("/send");
    r.method = "POST";
    r.body = R"({"to":"+420123456789"})";
    r.must_not_repeat = must_not_repeat;
    return r;
  };

  // The kept-alive connection of a GET, then a POST that the server reads
  // and drops: the transfer library sends an ordinary POST once more on a
  // new connection, which is what a send must never do.
  client->send(get("/history"));
  // The repeated POST is dropped as well, so the caller gets an error although the server has read
  // the message twice.
  EXPECT_THROW(client->send(post(false)), HttpError);
  EXPECT_EQ(server.count("POST", "/send"), 2u);

  server.clear_requests();
  // Leaves a kept-alive connection open again. Without it the POST would start on a new connection
  // anyway, and the test would pass even if the flag did nothing.
  client->send(get("/history"));
  const HttpError e = send_error(*client, post(true));
  EXPECT_EQ(e.kind(), Kind::transfer) << e.what();
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(server.count("POST", "/send"), 1u);
  // The client's port identifies the TCP connection. Different ports show that the POST did not
  // take over the idle connection, the situation in which libcurl resends.
  EXPECT_NE(seen[0].remote_port, seen[1].remote_port);  // a connection of its own

  // Nothing of it stays for the next request either.
  server.clear_requests();
  FakeResponse accepted = FakeResponse::json(202, "{}");
  server.script("POST", "/send", {accepted});
  // This time the POST succeeds, so its connection could be kept; the GET after it must still
  // arrive from another port.
  EXPECT_EQ(client->send(post(true)).status, 202);
  EXPECT_EQ(client->send(get("/history")).status, 200);
  const auto after = server.requests();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[0].remote_port, after[1].remote_port);
}

// A kept-alive connection the server closed after its answer (Google's or
// httpSMS's keep-alive ran out while the technician answered a question):
// the next request still goes through, and reaches the server once; a send
// that must not repeat after it as well.
TEST_F(HttpClientTest, AKeptConnectionTheServerClosedAfterItsAnswerIsNotUsedAgain) {
  FakeResponse closing = FakeResponse::json(200, R"({"values":[["9.10.2025"]]})");
  closing.close_after_answer = true;
  server.script("GET", "/closing", {closing});
  server.script("GET", "/next", {FakeResponse::json(200, R"({"next":true})")});
  server.script("POST", "/send", {FakeResponse::json(202, "{}")});
  HttpRequest send = get("/send");
  send.method = "POST";
  send.body = R"({"to":"+420123456789"})";
  send.must_not_repeat = true;

  struct Case {
    const char* name;
    HttpRequest request;
    long status;
  } cases[] = {{"GET", get("/next"), 200}, {"send", send, 202}};
  for (const auto& c : cases) {
    server.clear_requests();
    EXPECT_EQ(client->send(get("/closing")).body, R"({"values":[["9.10.2025"]]})") << c.name;
    EXPECT_EQ(client->send(c.request).status, c.status) << c.name;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u) << c.name;
    EXPECT_EQ(seen[1].method, c.request.method) << c.name;
    EXPECT_NE(seen[0].remote_port, seen[1].remote_port) << c.name;
  }
}

TEST_F(HttpClientTest, NobodyListeningIsAConnectErrorWithoutTheQuery) {
  int closed_port = 0;
  {
    // Lives in an inner scope: the port is one the system just handed out, and it is closed again
    // before the request is made.
    FakeHttpsServer gone;
    closed_port = gone.port();
  }
  HttpRequest request = get("/");
  // Replaces the whole address; get() is used here for its time-outs.
  request.url = "https://127.0.0.1:" + std::to_string(closed_port) + "/v1/messages?api_key=SECRET3";
  const HttpError e = send_error(*client, request);
  EXPECT_EQ(e.kind(), Kind::connect) << e.what();
  const std::string text = e.what();
  EXPECT_NE(text.find("127.0.0.1:" + std::to_string(closed_port)), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET3"), std::string::npos) << text;
}

TEST_F(HttpClientTest, AProxyFromTheEnvironmentNeverCatchesLoopbackRequests) {
  int dead_port = 0;
  {
    // As a proxy address this closed port makes a request that goes through the proxy fail, so a
    // 200 proves the direct way.
    FakeHttpsServer gone;
    dead_port = gone.port();
  }
  server.script("GET", "/local", {FakeResponse::json(200, "{}")});
  test_support::ScopedEnv env;
  const std::string proxy = "http://127.0.0.1:" + std::to_string(dead_port);
  // Sets the variable in both letter cases and the catch-all, and removes both exclusion lists, so
  // the exemption of loopback has to come from the client and not from the environment.
  env.set("https_proxy", proxy).set("HTTPS_PROXY", proxy).set("ALL_PROXY", proxy).unset("no_proxy").unset("NO_PROXY");
  // The fixture's client was made before the variables changed, so this test needs its own.
  auto c = net::make_curl_http_client();
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    HttpRequest request = get("/local");
    request.url = "https://" + host + ":" + std::to_string(server.port()) + "/local";
    EXPECT_EQ(c->send(request).status, 200) << host;
  }
}

TEST_F(HttpClientTest, StreamingHandsOverTheHeadFirstThenTheBodyInPieces) {
  FakeResponse big = FakeResponse::text(200, std::string(300000, 'z'), "application/zip");
  big.chunks = 3;
  server.script("GET", "/pkg.zip", {big});
  HttpRequest request = get("/pkg.zip");
  std::vector<std::string> events;
  std::size_t received = 0;
  // Runs before the first piece of the body; the event it records is what on_body looks at below.
  request.on_head = [&](const runtime::HttpResponseHead& head) {
    events.push_back("head " + std::to_string(head.status) + " " + head.header("Content-Length").value_or("?"));
  };
  request.on_body = [&](std::string_view chunk) {
    // Counts a run of pieces as one event, since the transfer library decides how many there are.
    // back() needs at least one element, so this relies on the head having been recorded first.
    if (events.back() != "body") events.push_back("body");
    received += chunk.size();
  };
  const auto response = client->send(request);
  EXPECT_EQ(events, (std::vector<std::string>{"head 200 300000", "body"}));
  EXPECT_EQ(received, 300000u);
  // With on_body set the data goes to the callback alone; a large package is not held in memory a
  // second time.
  EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpClientTest, AnExceptionFromACallbackStopsTheTransferAndReachesTheCaller) {
  FakeResponse missing = FakeResponse::text(404, std::string(100000, 'n'));
  server.script("GET", "/missing.zip", {missing});
  server.script("GET", "/after", {FakeResponse::json(200, "{}")});
  HttpRequest request = get("/missing.zip");
  std::size_t body_bytes = 0;
  // Throws from inside a libcurl callback. An exception must not unwind through C frames, so the
  // client has to hold it, end the transfer and throw it again from send.
  request.on_head = [](const runtime::HttpResponseHead& head) {
    if (head.status >= 400) throw CustomStop{static_cast<int>(head.status)};
  };
  request.on_body = [&](std::string_view chunk) { body_bytes += chunk.size(); };
  try {
    client->send(request);
    ADD_FAILURE() << "the callback's exception was swallowed";
  } catch (const CustomStop& stop) {
    EXPECT_EQ(stop.code, 404);
  }
  // The head callback stopped the transfer, so none of the 100000 bytes may be handed over.
  EXPECT_EQ(body_bytes, 0u);
  // The client stays usable.
  EXPECT_EQ(client->send(get("/after")).status, 200);
}

TEST_F(HttpClientTest, OneClientKeepsItsConnectionForTheNextRequest) {
  server.script("GET", "/a", {FakeResponse::json(200, "{}")});
  client->send(get("/a"));
  client->send(get("/a"));
  auto other = net::make_curl_http_client();
  other->send(get("/a"));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  // The same client port twice means one connection carried both requests. The second client does
  // not share it and arrives from another port.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
  EXPECT_NE(seen[0].remote_port, seen[2].remote_port);
}

TEST(HttpModule, WithoutTheModuleBesideTheProgramTheErrorNamesTheFile) {
  // This test program has no module beside it; the real executable does.
  try {
    runtime::make_http_client();
    ADD_FAILURE() << "a client came from nowhere";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), Kind::unavailable);
    EXPECT_NE(std::string(e.what()).find(runtime::http_module_path().string()), std::string::npos) << e.what();
  }
  // Services without a client of their own ask the module; with one, they
  // never do.
  EXPECT_THROW(runtime::Services().http_client(), HttpError);
  runtime::Services linked;
  linked.http = [] { return net::make_curl_http_client(); };
  EXPECT_NE(linked.http_client(), nullptr);
}

TEST(HttpAddresses, RedactionKeepsHostAndPathAndDropsWhatCarriesSecrets) {
  // A query shrinks to "?…", so a reader still sees that there was one; user, password and
  // fragment vanish. The scheme is lowered while the host keeps its spelling, and an address
  // without a scheme is handled too.
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://api.example.test/v1/messages?api_key=k&x=1", "https://api.example.test/v1/messages?…"},
      {"https://user:pw@host.test:8443/p#frag", "https://host.test:8443/p"},
      {"HTTPS://Host.test", "https://Host.test"},
      {"host.test/p?t=1", "host.test/p?…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::redact_url(c.url), c.shown) << c.url;
  }
  // The address already has a query, so the new pair is joined with "&", and it goes before the
  // fragment, because text after "#" is not sent to a server.
  EXPECT_EQ(runtime::url_with_query("https://h/p?a=1#f", {{"b", "x y"}}), "https://h/p?a=1&b=x%20y#f");
  // Letters, digits and ". - _ ~" stay as they are, while ":" becomes %3A.
  EXPECT_EQ(runtime::encode_query({{"grant_type", "urn:ietf:params"}, {"assertion", "a.b-c_d~"}}),
            "grant_type=urn%3Aietf%3Aparams&assertion=a.b-c_d~");
}

}  // namespace

// The update check against a real HTTPS server on 127.0.0.1: the request the
// server gets, the skip rules, how each kind of answer is judged, and the
// texts derived from versions and release notes.

#include "launcher/update/update_check.h"
#include "fake_services/fake_https_server.h"
#include "net/curl_http_client.h"
#include "runtime/json_file.h"
#include "runtime/runtime_roots.h"
#include "support/installation.h"
#include "support/regex_matchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using fake_services::FakeHttpsServer;
using fake_services::FakeResponse;
using launcher::Json;
using launcher::UpdateCheckRequest;
using launcher::UpdateCheckResult;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// Sixty-four hex characters, the length of a SHA-256 digest in text form. The parentheses pick the
// count and character constructor; braces would make a two-character string.
const std::string DIGEST(64, 'a');

// Returns a factory and not a client, because the check asks for its client itself. That lets
// other tests pass a factory that throws.
runtime::HttpClientFactory curl() {
  return [] { return net::make_curl_http_client(); };
}

// Each test gets its own HTTPS server, so recorded requests and set answers do not carry over. The
// usual course is answer, then check, then a look at the result and at what the server received.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // Declared before the server, so it is set up first and torn down last.
  fake_services::TrustTestCa trust;
  FakeHttpsServer server;

  // The defaults describe a request that passes every skip rule, so a test states only what it
  // changes. auto_apply matters for the verdict too: with it set, an update without a download URL
  // is an error.
  UpdateCheckRequest request(const std::string& version = "v1.2.0", const std::string& trigger = "startup",
                             bool auto_apply = true) const {
    UpdateCheckRequest r;
    r.local_version = version;
    r.trigger = trigger;
    r.auto_apply = auto_apply;
    r.endpoint = server.url("/updates/api/check-update");
    r.channel = "stable";
    r.device_id = "0123456789abcdef0123456789abcdef";
    return r;
  }

  // The handler keeps its own copy of the response, so the argument may be a temporary. Calling
  // this again replaces the answer, which the loops over many answers rely on.
  void answer(FakeResponse response) {
    server.on("POST", "/updates/api/check-update", [response](const auto&) { return response; });
  }

  UpdateCheckResult check(const UpdateCheckRequest& r) { return launcher::perform_update_check(r, curl()); }
};

TEST_F(UpdateCheckTest, PostsTheFourMembersInOrderAsJson) {
  answer(FakeResponse::json(200, R"({"latest_version": "v1.2.0", "update_available": false})"));
  const UpdateCheckResult result = check(request("  v1.2.0 \n"));
  ASSERT_TRUE(result.ok) << result.error;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_THAT(sent.header("Content-Type").value_or(""), StartsWith("application/json"));
  EXPECT_EQ(sent.body, R"({"device_id":"0123456789abcdef0123456789abcdef","current_version":"v1.2.0",)"
                       R"("channel":"stable","app_id":"tarvo-launcher"})");
  EXPECT_EQ(result.local_version, "v1.2.0");
  EXPECT_EQ(result.update_api_url, server.url("/updates/api/check-update"));
  EXPECT_EQ(result.channel, "stable") << "an answer without channel keeps the launcher's";
  EXPECT_EQ(result.trigger, "startup");
  EXPECT_THAT(result.checked_at,
              test_support::MatchesStdRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

TEST_F(UpdateCheckTest, ARequestWithoutDeviceIdSendsThisComputersOne) {
  answer(FakeResponse::json(200, R"({"latest_version": "v1.2.0", "update_available": false})"));
  UpdateCheckRequest r = request();
  r.device_id.clear();
  const UpdateCheckResult result = check(r);
  ASSERT_TRUE(result.ok) << result.error;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(runtime::Json::parse(requests[0].body).at("device_id"), launcher::device_id());
}

// One row of the skip table. With endpoint false, the request gets a blank address in place of the
// server's.
struct SkipCase {
  std::string version;
  std::string trigger;
  bool endpoint;
  std::string message;  // empty: the request is sent
};

// Three rules are covered: a missing version, a version that is no release, and a missing
// endpoint. debug_manual passes the first two and manual passes the second, but the endpoint rule
// holds even for a debug trigger. A capital V, as in "V1.2.0", already counts as a development
// build.
TEST_F(UpdateCheckTest, SkipRulesComeBeforeAnyRequest) {
  answer(FakeResponse::json(200, R"({"latest_version": "v1.2.0"})"));
  const std::vector<SkipCase> cases = {
      {"", "startup", true, "version.txt chybi nebo je prazdne."},
      {"  ", "", true, "version.txt chybi nebo je prazdne."},
      {"", "debug_manual", true, ""},
      {"2024.05.01", "startup", true, "Development build version '2024.05.01' - auto-update preskocen."},
      {"V1.2.0", "startup", true, "Development build version 'V1.2.0' - auto-update preskocen."},
      {"version1", "startup", true, "Development build version 'version1' - auto-update preskocen."},
      {"2024.05.01", "debug_manual", true, ""},
      {"2024.05.01", "manual", true, ""},
      {"v1.2.0", "startup", false, "update_api_url neni nastavene."},
      {"v0.0.0-debug", "debug_simulated", false, "update_api_url neni nastavene."},
  };
  for (const SkipCase& c : cases) {
    // Clearing per case lets the count below be exactly one or zero for this case alone.
    server.clear_requests();
    UpdateCheckRequest r = request(c.version, c.trigger);
    // Two blanks instead of an empty text show that the endpoint is trimmed before it is judged.
    if (!c.endpoint) r.endpoint = "  ";
    const UpdateCheckResult result = check(r);
    SCOPED_TRACE(c.version + " / " + c.trigger);
    EXPECT_EQ(result.skipped, !c.message.empty());
    EXPECT_EQ(result.message, c.message);
    // A skipped check must not touch the network, so the server's own count is the proof and not
    // just the skipped flag.
    EXPECT_EQ(server.requests().size(), c.message.empty() ? 1u : 0u);
    if (c.message.empty()) {
      EXPECT_TRUE(result.ok) << result.error;
      // The version goes out as it is, even when empty: the first debug_manual row posts
      // "current_version":"".
      EXPECT_THAT(server.requests()[0].body, HasSubstr("\"current_version\":\"" + c.version + "\""));
    }
  }
  // An empty trigger is reported as "manual".
  EXPECT_EQ(check(request("v1", "")).trigger, "manual");
}

struct AnswerCase {
  FakeResponse response;
  std::string error;  // empty: ok
};

// For an HTTP error, the text of an "error" member is added only if it is not blank and the body
// is an object. For status 200 the members are judged in turn: first latest_version, then the
// download URL, then the digest, where "abc" is too short. An empty body and null count as an
// answer without a version.
TEST_F(UpdateCheckTest, AnswersThatFailTheCheck) {
  const std::vector<AnswerCase> cases = {
      {FakeResponse::json(503, R"({"error": "maintenance window"})"), "Update check HTTP 503: maintenance window"},
      {FakeResponse::json(503, R"({"error": "  "})"), "Update check HTTP 503"},
      {FakeResponse::text(500, "<html>oops</html>", "text/html"), "Update check HTTP 500"},
      {FakeResponse::json(404, R"(["error"])"), "Update check HTTP 404"},
      {FakeResponse::json(200, R"({"update_available": true, "download_url": "https://x/p.zip"})"),
       "Update check: latest_version missing."},
      {FakeResponse::json(200, R"({"latest_version": "   "})"), "Update check: latest_version missing."},
      {FakeResponse::json(200, ""), "Update check: latest_version missing."},
      {FakeResponse::json(200, "null"), "Update check: latest_version missing."},
      {FakeResponse::json(200, R"({"latest_version": "v2", "update_available": true})"),
       "Update: download URL missing."},
      {FakeResponse::json(200, R"({"latest_version": "v2", "update_available": true, "download_url": "https://h/p",
                                   "package_sha256": "abc"})"),
       "Update: package_sha256 is not a SHA-256 digest."},
  };
  for (const AnswerCase& c : cases) {
    answer(c.response);
    const UpdateCheckResult result = check(request());
    SCOPED_TRACE(c.response.body);
    EXPECT_FALSE(result.ok);
    // Failing and skipping are separate outcomes: an error must not look like a check that was
    // left out on purpose.
    EXPECT_FALSE(result.skipped);
    EXPECT_EQ(result.error, c.error);
  }
  answer(FakeResponse::json(200, "{not json"));
  const UpdateCheckResult broken = check(request());
  // The rest of the message comes from the JSON parser, so only the fixed start is compared, and
  // the next line makes sure that some detail follows it.
  EXPECT_THAT(broken.error, StartsWith("Update check returned invalid JSON: "));
  EXPECT_GT(broken.error.size(), std::string("Update check returned invalid JSON: ").size());
}

// Texts are trimmed and the number 1 counts as true. The digest is sent as 64 capital letters and
// must come back in lower case, while the channel keeps its capital letter.
TEST_F(UpdateCheckTest, AnAvailableUpdateIsReportedWithItsFields) {
  answer(FakeResponse::json(200, R"({"latest_version": " v2.0.0 ", "update_available": 1,
      "download_url": " https://127.0.0.1/p.zip ", "release_notes": "Nové:\n- rychlejší start",
      "channel": " Legacy ", "package_sha256": ")" +
                                     std::string(64, 'A') + R"(", "package_size": 1234})"));
  const UpdateCheckResult result = check(request());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.update_available);
  EXPECT_EQ(result.latest_version, "v2.0.0");
  EXPECT_EQ(result.download_url, "https://127.0.0.1/p.zip");
  EXPECT_EQ(result.release_notes, "Nové:\n- rychlejší start");
  EXPECT_EQ(result.channel, "Legacy");
  EXPECT_EQ(result.package_sha256, DIGEST) << "digests compare in lower case";
  EXPECT_EQ(result.package_size, 1234u);
  EXPECT_EQ(result.package_signature, "");
}

// Digest and size are optional: their absence gives an empty text and nullopt, not an error. An
// unknown size thus stays distinct from a size of zero.
TEST_F(UpdateCheckTest, AnAnswerWithOnlyThePromisedMembersIsAnUpdateToInstall) {
  answer(FakeResponse::json(200, R"({"latest_version": "v2", "update_available": true, "download_url": "https://h/p",
                                     "release_notes": "", "channel": "stable", "package_signature": " c2ln "})"));
  const UpdateCheckResult result = check(request());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.auto_apply);
  EXPECT_EQ(result.package_sha256, "");
  EXPECT_EQ(result.package_size, std::nullopt);
  EXPECT_EQ(result.package_signature, "c2ln");
}

// The same body fails in the table of failing answers, where the request has auto_apply set. Here
// nothing will be downloaded, so the missing URL is no error.
TEST_F(UpdateCheckTest, ADebugCheckReportsAnUpdateItWillNotInstall) {
  answer(FakeResponse::json(200, R"({"latest_version": "v2", "update_available": true})"));
  const UpdateCheckResult result = check(request("v0.0.0-debug", "debug_simulated", false));
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.update_available);
}

// The member is judged by truthiness and not by type: zero, empty text, null and an empty array
// are false, while any other number, "ano" and an array with one element are true. A missing
// member is false.
TEST_F(UpdateCheckTest, TruthOfUpdateAvailable) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"true", true},    {"false", false}, {"0", false},  {"2", true},   {"\"\"", false},
      {"\"ano\"", true}, {"null", false},  {"[]", false}, {"[0]", true},
  };
  for (const auto& [value, expected] : cases) {
    // The value is pasted in as raw JSON, which is why the text cases carry their own quotes.
    answer(FakeResponse::json(200, R"({"latest_version": "v2", "update_available": )" + value + "}"));
    // auto_apply is off, so the true cases are not turned into errors by the missing download URL.
    EXPECT_EQ(check(request("v1", "debug_manual", false)).update_available, expected) << value;
  }
  answer(FakeResponse::json(200, R"({"latest_version": "v2"})"));
  EXPECT_FALSE(check(request()).update_available);
}

TEST_F(UpdateCheckTest, TransportFailuresAndPlainHttpFailAlike) {
  UpdateCheckRequest plain = request();
  // Same host, port and path as the working endpoint, with only the scheme changed, so the refusal
  // can be due to nothing else.
  plain.endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/updates/api/check-update";
  const UpdateCheckResult refused = check(plain);
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.error, StartsWith("Update check failed: "));
  EXPECT_EQ(server.requests().size(), 0u) << "plain HTTP must never reach the server";

  // A second server with a different certificate: the failed connection must be reported under the
  // same prefix as the refused scheme.
  FakeHttpsServer stranger(fake_services::ServerCertificate::stranger);
  UpdateCheckRequest untrusted = request();
  untrusted.endpoint = stranger.url("/updates/api/check-update");
  EXPECT_THAT(check(untrusted).error, StartsWith("Update check failed: "));

  // Here the factory itself throws, before a client exists. That failure has to end in the result
  // as well, with the exception's text after the prefix.
  const UpdateCheckResult worker =
      launcher::perform_update_check(request(), []() -> std::unique_ptr<runtime::HttpClient> {
        throw runtime::HttpError(runtime::HttpError::Kind::unavailable, "modul chybí");
      });
  EXPECT_EQ(worker.error, "Update check failed: modul chybí");
}

TEST(UpdateCheckWorker, UnexpectedFailuresBecomeAResult) {
  runtime::Services services;
  services.http = []() -> std::unique_ptr<runtime::HttpClient> { throw std::logic_error("boom"); };
  UpdateCheckRequest r;
  r.local_version = "v1";
  r.trigger = "debug_manual";
  r.endpoint = "https://127.0.0.1:1/x";
  const UpdateCheckResult result = launcher::run_update_check(r, services);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "update_check_worker_failed: boom");
  EXPECT_EQ(result.local_version, "v1");
  EXPECT_EQ(result.trigger, "debug_manual");
  EXPECT_FALSE(result.checked_at.empty());
}

// --- versions and settings ----------------------------------------------------

TEST(UpdateVersion, VersionFileIsReadWithoutByteOrderMarksAndTrimmed) {
  test_support::TempDir dir;
  // The byte order mark is dropped at the start and also in the middle of the text. In that row
  // the literal is split, because a "4" right after \xBF would be read as part of the hex escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v1.4.2\n", "v1.4.2"},
      {"\xEF\xBB\xBF  v1.4.2\r\n", "v1.4.2"},
      {"v1.\xEF\xBB\xBF"
       "4",
       "v1.4"},
      {"\n\t \n", ""},
  };
  for (const auto& [bytes, expected] : cases) {
    write_file(dir / "version.txt", bytes);
    EXPECT_EQ(launcher::read_version_file(dir / "version.txt"), expected);
  }
  // A missing file reads like a blank one, so callers need just one test for "no version".
  EXPECT_EQ(launcher::read_version_file(dir / "missing.txt"), "");
}

TEST(UpdateVersion, InstalledVersionComesFromBesideTheExecutable) {
  test_support::TestInstallation inst;
  write_file(inst.root() / "version.txt", "\xEF\xBB\xBFv3.1.0\n");
  EXPECT_EQ(launcher::installed_version_file(), inst.root() / "version.txt");
  EXPECT_EQ(launcher::installed_version(), "v3.1.0");
}

// After trimming, a release starts with a small v followed by a digit. "v0.0.0-debug" therefore
// counts as a release, while "va1" and a bare "v" do not.
TEST(UpdateVersion, ReleaseVersions) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"v1.0.0", true}, {"  v2 ", true}, {"v0.0.0-debug", true}, {"V1.0.0", false}, {"1.0.0", false}, {"va1", false},
      {"v", false},     {"", false},     {"release-v1", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(launcher::is_release_version(text), expected) << text;
}

TEST(UpdateSettings, ChannelAndEndpoint) {
  // The channel is trimmed and lower-cased. An empty value, or an "app" that is not an object,
  // gives "stable" instead of an error.
  EXPECT_EQ(launcher::update_channel(Json::parse(R"({"app": {"update_channel": "  BETA "}})")), "beta");
  EXPECT_EQ(launcher::update_channel(Json::parse(R"({"app": {"update_channel": ""}})")), "stable");
  EXPECT_EQ(launcher::update_channel(Json::parse(R"({"app": 3})")), "stable");

  test_support::TestInstallation inst;
  // The main config is the second source for the endpoint, used when the launcher's own settings
  // give none.
  const fs::path config = inst.default_data_root() / "Technik" / "config.json";
  write_file(config, R"({"update_api_url": " https://updates.example.test/updates/api/check-update "})");
  std::vector<std::string> warnings;
  const auto warn = [&](const std::string& line) { warnings.push_back(line); };
  EXPECT_EQ(launcher::update_endpoint(Json::parse(R"({"app": {"update_api_url": " https://own/x "}})"), warn),
            "https://own/x");
  // A blank own value counts as unset and falls through to the main config, whose address is
  // trimmed as well.
  EXPECT_EQ(launcher::update_endpoint(Json::parse(R"({"app": {"update_api_url": "  "}})"), warn),
            "https://updates.example.test/updates/api/check-update");
  EXPECT_TRUE(warnings.empty());

  // An unreadable config must not throw: the endpoint becomes empty, which a check then reports as
  // not set, and the reason goes out as a single warning.
  write_file(config, "{broken");
  EXPECT_EQ(launcher::update_endpoint(Json::object(), warn), "");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], StartsWith("⚠️ Nejde načíst hlavní config pro update: "));
}

// --- device id -------------------------------------------------------------------

TEST(UpdateDeviceId, SourceJoinsThePresentPartsInOrder) {
  // The address is written in hex without leading zeros, so the four zeros at the front of this
  // constant do not appear in the expected text.
  launcher::DeviceIdentityParts all{"guid-1", "PC-7", "pc-7.local", 0x0000a1b2c3d4e5f6ull};
  EXPECT_EQ(launcher::device_id_source(all, "/root"), "guid-1|PC-7|pc-7.local|0xa1b2c3d4e5f6");
  // Empty parts are left out together with their separator, so no "||" appears. The root folder is
  // used only when there is no part at all, as the last case shows.
  launcher::DeviceIdentityParts some{"", "PC-7", "", 0x10ull};
  EXPECT_EQ(launcher::device_id_source(some, "/root"), "PC-7|0x10");
  EXPECT_EQ(launcher::device_id_source({}, "/opt/Tarvo Launcher"), "/opt/Tarvo Launcher");
}

// The id is the first 32 of the 64 hex digits. Changing the source text or the cut would give
// every installed computer a new id.
TEST(UpdateDeviceId, IsTheStartOfTheSha256OfTheSource) {
  // SHA-256("abc") is ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.
  EXPECT_EQ(launcher::device_id_from_source("abc"), "ba7816bf8f01cfea414140de5dae2223");
  EXPECT_EQ(launcher::device_id_from_source("Počítač|0x1").size(), 32u);
}

TEST(UpdateDeviceId, SameComputerSameId) {
  const launcher::DeviceIdentityParts parts = launcher::this_device_identity();
  ASSERT_TRUE(parts.hardware_address.has_value()) << "an address or its stand-in is always there";
  EXPECT_LT(*parts.hardware_address, 1ull << 48);
  EXPECT_EQ(launcher::device_id(), launcher::device_id());
  EXPECT_THAT(launcher::device_id(), test_support::MatchesStdRegex("[0-9a-f]{32}"));
}

// --- texts -------------------------------------------------------------------------

TEST(UpdateTexts, VersionTransition) {
  // Both versions are trimmed before they are compared, so " v1 " and "v1" count as equal and no
  // arrow is shown. An empty old version reads "unknown", and a blank new one is left out.
  EXPECT_EQ(launcher::version_transition_text("v1", "v2"), "Verze: v1 -> v2");
  EXPECT_EQ(launcher::version_transition_text(" v1 ", "v1"), "Verze: v1");
  EXPECT_EQ(launcher::version_transition_text("", "v2"), "Verze: unknown -> v2");
  EXPECT_EQ(launcher::version_transition_text("", " "), "Verze: unknown");
}

// One row of the preview table; lines and chars are the two limits, and whichever is reached first
// ends the text.
struct PreviewCase {
  std::string notes;
  int lines;
  int chars;
  std::string expected;
};

// Line breaks do not count towards the character limit. With "abcdef" taking 6 of 10, four
// characters are left and "ghij" is kept; with a limit of 9 only three are left and the line is
// dropped. Reaching the line limit is enough for the dots, so eight lines at limit 8 get them.
// Runs of blank lines shrink to one, and blanks at line ends go.
TEST(UpdateTexts, ReleaseNotesPreview) {
  const std::string eight = "1\n2\n3\n4\n5\n6\n7\n8";
  const std::string long_line(1000, 'x');
  const std::vector<PreviewCase> cases = {
      {eight, 8, 900, eight + "\n..."},
      {"1\n2\n3", 8, 900, "1\n2\n3"},
      {long_line, 8, 900, std::string(900, 'x') + "\n..."},
      {"a\r\n\r\n\r\n\rb  \r\nc", 8, 900, "a\n\nb\nc"},
      {"  \n\n", 8, 900, ""},
      {"abcdef\nghijkl", 8, 9, "abcdef\n..."},  // 3 characters left: the line is dropped
      {"abcdef\nghijkl", 8, 10, "abcdef\nghij\n..."},
      {"ab   cd   \nx", 8, 4, "ab\n..."},                             // cut inside, trailing blanks off
      {std::string("čřžýáíéůúě") + "\nx", 8, 10, "čřžýáíéůúě\n..."},  // characters, not bytes
      {"  odsazený\n  druhý", 8, 900, "odsazený\n  druhý"},
  };
  for (const PreviewCase& c : cases) {
    EXPECT_EQ(launcher::release_notes_preview(c.notes, c.lines, c.chars), c.expected) << c.notes;
  }
}

}  // namespace

#include "runtime/secrets.h"
#include "platform/secret_store.h"
#include "runtime/errors.h"
#include "support/installation.h"
#include "support/on_each_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace runtime;
using test_support::read_file;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

fs::path key_file() {
  return platform::secret_key_file_path();
}

// How each system seals a secret, and the other one's form: Linux with the
// key file, Windows with the user's data protection (DPAPI).
const std::string OWN_FORM = test_support::on_windows ? "tarvo-secret:1:dpapi:" : "tarvo-secret:1:aes-256-gcm:";
const std::string OTHER_FORM = test_support::on_windows ? "tarvo-secret:1:aes-256-gcm:" : "tarvo-secret:1:dpapi:";

}  // namespace

TEST(Secrets, RoundTripInOurVersionedForm) {
  TestInstallation inst;
  const std::string values[] = {"a",
                                "sk_live_0123456789abcdef",
                                "klíč Žluťoučký 🔑",
                                " mezery kolem ",
                                std::string(5000, 'x'),
                                std::string("nul\0uvnitř", 10)};
  for (const auto& plain : values) {
    const std::string stored = protect_secret(plain);
    EXPECT_THAT(stored, StartsWith(OWN_FORM));
    EXPECT_TRUE(is_protected_secret(stored));
    if (plain.size() >= 8) {  // a short text can turn up in any base64 by chance
      EXPECT_EQ(stored.find(plain), std::string::npos);
    }
    EXPECT_EQ(unprotect_secret(stored), plain);
    // A fresh nonce each time: equal secrets do not give equal texts.
    EXPECT_NE(protect_secret(plain), stored);
  }
}

TEST(Secrets, PlainEmptyAndForeignValues) {
  TestInstallation inst;
  const std::string good = protect_secret("tajne");
  std::string flipped = good;
  const std::size_t inside = good.rfind(':') + 10;  // a payload character, not padding
  flipped[inside] = flipped[inside] == 'A' ? 'B' : 'A';
  struct Case {
    std::string stored;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"plain-api-key", "plain-api-key"},  // written by hand or by an older installation
      {" s mezerami ", " s mezerami "},
      {"  " + good + "\n", "tajne"},  // blanks around a protected text do not matter
      {flipped, ""},                  // damaged
      {good.substr(0, good.size() - 8), ""},
      {"tarvo-secret:1:aes-256-gcm:", ""},
      {"tarvo-secret:1:aes-256-gcm:!!!nebase64!!!", ""},
      {"tarvo-secret:1:aes-256-gcm:AAAA", ""},
      {OTHER_FORM + good.substr(good.rfind(':') + 1), ""},  // sealed by another system
      {"tarvo-secret:2:aes-256-gcm:" + good.substr(good.rfind(':') + 1), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unprotect_secret(c.stored), c.expected) << c.stored;
  }
  EXPECT_EQ(protect_secret(""), "");
}

TEST(Secrets, KeyFileIsCreatedOnFirstProtectionWithModeSixHundred) {
  TestInstallation inst;
  const fs::path expected = inst.home() / ".config" / "tarvo-launcher" / "secret.key";
  EXPECT_EQ(key_file(), expected);
  EXPECT_EQ(unprotect_secret("tarvo-secret:1:aes-256-gcm:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), "");
  EXPECT_EQ(unprotect_secret("plain"), "plain");
  EXPECT_FALSE(fs::exists(expected));  // reading never creates the key

  const std::string stored = protect_secret("x");
  EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(expected.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  // Outside every data root of the installation.
  EXPECT_THAT(expected.string(), Not(StartsWith(inst.system_drive().string())));
  EXPECT_THAT(expected.string(), Not(StartsWith(inst.root().string())));
  const std::string key_text = read_file(expected);
  protect_secret("y");
  EXPECT_EQ(read_file(expected), key_text);  // one key, kept
  EXPECT_EQ(unprotect_secret(stored), "x");

  // Without XDG_CONFIG_HOME the folder is ~/.config; a relative value does not count.
  inst.env().set("XDG_CONFIG_HOME", "relativni");
  EXPECT_EQ(key_file(), expected);
  inst.env().set("XDG_CONFIG_HOME", (inst.home() / "jinde").string());
  EXPECT_EQ(key_file(), inst.home() / "jinde" / "tarvo-launcher" / "secret.key");
}

TEST(Secrets, ValueProtectedWithAnotherKeyCountsAsEmpty) {
  TestInstallation inst;
  const std::string stored = protect_secret("ciziho-uzivatele");
  inst.env().set("XDG_CONFIG_HOME", (inst.home() / "jiny-uzivatel").string());
  EXPECT_EQ(unprotect_secret(stored), "");  // no key here at all
  protect_secret("vlastni");                // now this user has a key of their own
  // Differs from the check above: a key now exists but is the wrong one. GCM authenticates the
  // data, so this ends as a failed decryption and not as garbage text.
  EXPECT_EQ(unprotect_secret(stored), "");
}

TEST(Secrets, BrokenKeyFileIsNeverReplacedAndErrorsCarryNoSecret) {
  TestInstallation inst;
  const std::string stored = protect_secret("puvodni");
  const std::string original = read_file(key_file());
  write_file(key_file(), "poskozeny klic\n");
  // A plain EXPECT_THROW would not do, as the message itself is examined. ADD_FAILURE does not
  // leave the test, so the key file is still checked afterwards.
  try {
    protect_secret("NOVE-TAJEMSTVI");
    ADD_FAILURE() << "protecting with a broken key must fail";
  } catch (const UserError& e) {
    EXPECT_THAT(std::string(e.what()), StartsWith("❌ Tajnou hodnotu se nepodařilo zašifrovat"));
    EXPECT_THAT(std::string(e.what()), Not(HasSubstr("NOVE-TAJEMSTVI")));
  }
  // The unusable key stays byte for byte. Writing a new one over it would make every value sealed
  // with the old key unreadable for good, whereas restoring the original below brings the old
  // secret back.
  EXPECT_EQ(read_file(key_file()), "poskozeny klic\n");
  EXPECT_EQ(unprotect_secret(stored), "");
  write_file(key_file(), original);
  EXPECT_EQ(unprotect_secret(stored), "puvodni");
}

TEST(Secrets, SimultaneousFirstUseAgreesOnOneKey) {
  TestInstallation inst;
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one writes its own element and nothing is reallocated;
  // no lock is needed.
  std::vector<std::string> stored(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&stored, i] { stored[i] = protect_secret("hodnota-" + std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    // If two threads had each kept a key of their own, the texts sealed with the losing key would
    // read as empty here.
    EXPECT_EQ(unprotect_secret(stored[i]), "hodnota-" + std::to_string(i));
  }
  // No side files left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_file().parent_path()), fs::directory_iterator()), 1);
}

TEST(Secrets, ProtectConfigSecretsTouchesOnlyPlainSecretTexts) {
  TestInstallation inst;
  const std::string already = protect_secret("uz-chraneny");
  // The same text "plain-key" stands under two names, which shows that the member's name decides
  // what is protected, not its value.
  const Json config = {{"httpsms_api_key", "plain-key"},
                       {"google_runtime_token", already},
                       {"sms_from_number", "+420777"},
                       {"spreadsheet_id", "plain-key"}};
  const Json protected_config = protect_config_secrets(config);
  EXPECT_EQ(config["httpsms_api_key"], "plain-key");  // the input is not changed
  EXPECT_TRUE(is_protected_secret(protected_config["httpsms_api_key"].get<std::string>()));
  EXPECT_EQ(config_secret(protected_config, "httpsms_api_key"), "plain-key");
  // Protecting it a second time would wrap the text in another layer, and config_secret would then
  // give back a protected text instead of the secret.
  EXPECT_EQ(protected_config["google_runtime_token"], already);
  EXPECT_EQ(protected_config["sms_from_number"], "+420777");
  EXPECT_EQ(protected_config["spreadsheet_id"], "plain-key");

  // Neither an empty text nor a number is turned into a protected form, and reading a value that
  // is no string gives an empty text instead of throwing.
  const Json odd = {{"httpsms_api_key", ""}, {"google_runtime_token", 42}};
  EXPECT_EQ(protect_config_secrets(odd), odd);
  EXPECT_EQ(config_secret(odd, "google_runtime_token"), "");
  EXPECT_EQ(config_secret(odd, "chybi"), "");
  EXPECT_EQ(config_secret(Json::array(), "httpsms_api_key"), "");
}

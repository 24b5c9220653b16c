#pragma once

// Secret values of the main configuration (the httpSMS key, the web app's
// token). They are stored as a protected text in the same member:
//
//   tarvo-secret:1:<scheme>:<base64 of the sealed bytes>
//
// where the scheme names the platform's protection (dpapi, aes-256-gcm). A
// text without the prefix is a plain value written by hand or by an older
// installation and is used as it is; a protected text that does not open here
// (another user, another computer, damaged) counts as empty. No function here
// ever prints or logs a secret, and no error text contains one.

#include "runtime/json_file.h"

#include <array>
#include <string>
#include <string_view>

namespace runtime {

inline constexpr std::string_view PROTECTED_SECRET_PREFIX = "tarvo-secret:";
inline constexpr std::string_view PROTECTED_SECRET_VERSION = "1";

// The members of the main configuration that hold secrets.
inline constexpr std::array<std::string_view, 2> SECRET_CONFIG_KEYS = {"httpsms_api_key", "google_runtime_token"};

// True for a text in the protected form (of any version or scheme).
bool is_protected_secret(std::string_view stored);

// The protected text of a secret; empty stays empty. Throws UserError when the
// system cannot protect it, so that a writer never falls back to clear text.
std::string protect_secret(std::string_view plain);

// The secret behind a stored text: a plain value as it is, a protected one
// opened, empty when it does not open.
std::string unprotect_secret(std::string_view stored);

// What a member holding a secret amounts to here.
enum class StoredSecretState {
  empty,       // missing, null, not a text or empty
  usable,      // a plain value, or a protected one that opened
  unopenable,  // a protected value that does not open for this user here
};
StoredSecretState config_secret_state(const Json& config, std::string_view key);

// Looks at the per-user key file once per process: a file that others could
// read is made the user's alone and said so in the log; one that cannot be
// opened is said so too. Called before every use of the key.
void check_secret_key_file_once();

// A copy of the configuration with every plain, non-empty secret member
// protected; protected values (also foreign ones) are kept as they are.
Json protect_config_secrets(const Json& config);

// The secret of a member of the configuration: unprotect_secret of its text;
// empty when the member is missing, null or not a text.
std::string config_secret(const Json& config, std::string_view key);

}  // namespace runtime

#include "runtime/secrets.h"

#include "platform/secret_store.h"
#include "runtime/errors.h"
#include "runtime/log_utils.h"

#include <QByteArray>

#include <mutex>
#include <stdexcept>

namespace runtime {

namespace {

std::string header() {
  return std::string(PROTECTED_SECRET_PREFIX) + std::string(PROTECTED_SECRET_VERSION) + ":" +
         platform::secret_protection_scheme() + ":";
}

// Overwrites the bytes before the memory goes back; a secret should not
// linger in freed blocks longer than it must.
void wipe(std::string& text) {
  // The volatile pointer keeps the compiler from dropping these writes to a string that is about
  // to be destroyed.
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    p[i] = '\0';
  }
}

}  // namespace

void check_secret_key_file_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    const platform::SecretKeyFileCheck check = platform::check_secret_key_file();
    const std::string path = platform::secret_key_file_path();
    switch (check.state) {
      case platform::SecretKeyFileState::tightened:
        log_warn("⚠️ Soubor klíče " + path +
                 " mohli číst i jiní uživatelé tohoto počítače. Práva jsem omezil jen na tebe (0600).");
        break;
      case platform::SecretKeyFileState::too_open:
        log_warn("⚠️ Soubor klíče " + path +
                 " mohou číst i jiní uživatelé a práva nejde omezit: " + check.detail);
        break;
      case platform::SecretKeyFileState::unreadable:
        log_err("❌ Soubor klíče " + path + " nejde otevřít: " + check.detail);
        break;
      case platform::SecretKeyFileState::not_used:
      case platform::SecretKeyFileState::absent:
      case platform::SecretKeyFileState::private_to_user:
        break;
    }
  });
}

bool is_protected_secret(std::string_view stored) {
  return starts_with(trim(stored), PROTECTED_SECRET_PREFIX);
}

std::string protect_secret(std::string_view plain) {
  if (plain.empty()) {
    return {};
  }
  check_secret_key_file_once();
  std::string sealed;
  try {
    sealed = platform::protect_for_current_user(plain);
  } catch (const std::exception& e) {
    throw UserError(std::string("❌ Tajnou hodnotu se nepodařilo zašifrovat: ") + e.what());
  }
  const QByteArray encoded =
      QByteArray(sealed.data(), static_cast<qsizetype>(sealed.size())).toBase64(QByteArray::Base64Encoding);
  return header() + encoded.toStdString();
}

std::string unprotect_secret(std::string_view stored) {
  if (!is_protected_secret(stored)) {
    return std::string(stored);
  }
  const std::string text = trim(stored);
  const std::string expected = header();
  if (!starts_with(text, expected)) {
    return {};  // another version or another system's protection
  }
  check_secret_key_file_once();
  const std::string payload = text.substr(expected.size());
  const auto decoded =
      QByteArray::fromBase64Encoding(QByteArray(payload.data(), static_cast<qsizetype>(payload.size())),
                                     QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    return {};
  }
  auto plain = platform::unprotect_for_current_user(
      std::string_view(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size())));
  return plain ? std::move(*plain) : std::string();
}

Json protect_config_secrets(const Json& config) {
  Json result = config;
  if (!result.is_object()) {
    return result;
  }
  for (const std::string_view key : SECRET_CONFIG_KEYS) {
    const auto found = result.find(std::string(key));
    if (found == result.end() || !found->is_string()) {
      continue;
    }
    std::string value = found->get<std::string>();
    // The prefix test makes a second pass harmless: a sealed value is not sealed again.
    if (!value.empty() && !is_protected_secret(value)) {
      *found = protect_secret(value);
    }
    wipe(value);
  }
  return result;
}

std::string config_secret(const Json& config, std::string_view key) {
  if (!config.is_object()) {
    return {};
  }
  const auto found = config.find(std::string(key));
  if (found == config.end() || !found->is_string()) {
    return {};
  }
  return unprotect_secret(found->get_ref<const std::string&>());
}

StoredSecretState config_secret_state(const Json& config, std::string_view key) {
  if (!config.is_object()) {
    return StoredSecretState::empty;
  }
  const auto found = config.find(std::string(key));
  if (found == config.end() || !found->is_string() || trim(found->get_ref<const std::string&>()).empty()) {
    return StoredSecretState::empty;
  }
  std::string opened = unprotect_secret(found->get_ref<const std::string&>());
  const bool usable = !trim(opened).empty();
  wipe(opened);
  return usable ? StoredSecretState::usable : StoredSecretState::unopenable;
}

}  // namespace runtime

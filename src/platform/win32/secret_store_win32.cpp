// Windows secret protection: the user-scope data protection of the system
// (DPAPI). The system keeps the key with the user's profile, so a value opens
// only for the user who sealed it, on the computer where it was sealed.

#include "platform/secret_store.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

#include <stdexcept>

namespace platform {

namespace {

// Extra input of the protection: a value sealed by another program of the
// same user with DPAPI does not open as one of ours, and ours not for it.
constexpr char ENTROPY[] = "tarvo-launcher secret v1";

DATA_BLOB blob_of(std::string_view bytes) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

DATA_BLOB entropy_blob() {
  return blob_of(std::string_view(ENTROPY, sizeof ENTROPY - 1));
}

}  // namespace

std::string secret_protection_scheme() {
  return "dpapi";
}

std::string secret_key_file_path() {
  return {};
}

std::string protect_for_current_user(std::string_view plain) {
  DATA_BLOB in = blob_of(plain);
  DATA_BLOB entropy = entropy_blob();
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    throw std::runtime_error("CryptProtectData: " + win32::error_text(GetLastError()));
  }
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return sealed;
}

SecretKeyFileCheck check_secret_key_file() {
  return {};  // DPAPI keeps the key with the user's profile
}

std::optional<std::string> unprotect_for_current_user(std::string_view sealed) {
  if (sealed.empty()) {
    return std::nullopt;
  }
  DATA_BLOB in = blob_of(sealed);
  DATA_BLOB entropy = entropy_blob();
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return plain;
}

}  // namespace platform

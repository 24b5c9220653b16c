#pragma once

// Protection of secret values for the current user: Windows data protection
// (DPAPI, user scope) there, AES-256-GCM with a per-user key file here. The
// sealed bytes are opaque; they open only for the same user on the same kind
// of system. Standard types only, like platform.h.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Short name of how this system seals ("dpapi" or "aes-256-gcm"); it is part
// of the stored text, so a value sealed elsewhere is recognised as foreign.
std::string secret_protection_scheme();

// Seals the bytes for the current user. Throws std::runtime_error when that is
// impossible; the message never contains any part of the plain text.
std::string protect_for_current_user(std::string_view plain);

// The plain bytes, or absent when the sealed bytes were not made for this user
// here, were made with another key, or are damaged. Throws only where the
// crypto module that opens them cannot be loaded (Linux; std::runtime_error),
// so that a broken installation is not taken for a missing secret.
std::optional<std::string> unprotect_for_current_user(std::string_view sealed);

// What a look at the per-user key file found (Linux; Windows keeps no such
// file and always answers not_used).
enum class SecretKeyFileState {
  not_used,         // no key file on this system
  absent,           // not made yet
  private_to_user,  // only the user may read it
  tightened,        // others could read it; it is now the user's alone
  too_open,         // others can read it and it could not be changed
  unreadable,       // it exists but cannot be opened by this user
};

struct SecretKeyFileCheck {
  SecretKeyFileState state = SecretKeyFileState::not_used;
  std::string detail;  // the system's reason where there is one
};

// Checks the key file and takes the rights of everyone but the user away
// when it has them. Never throws.
SecretKeyFileCheck check_secret_key_file();

// Where the per-user key lives (Linux: a file of mode 0600 in the user's
// configuration folder, created on first protection). Empty on Windows, which
// keeps the key itself.
std::string secret_key_file_path();

}  // namespace platform

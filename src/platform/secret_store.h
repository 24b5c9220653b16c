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
// here, were made with another key, or are damaged. Never throws.
std::optional<std::string> unprotect_for_current_user(std::string_view sealed);

// Where the per-user key lives (Linux: a file of mode 0600 in the user's
// configuration folder, created on first protection). Empty on Windows, which
// keeps the key itself.
std::string secret_key_file_path();

}  // namespace platform

#pragma once

// What the crypto module (libtarvo-crypto, over OpenSSL's libcrypto) hands
// the runtime: one table of functions, looked up by one symbol. Only the
// runtime's crypto interface (runtime/crypto.h) includes this; everything
// else calls that interface and never sees the module.

#include <cstddef>
#include <string>
#include <string_view>

namespace crypto_module {

// The name must equal the module's exported symbol (a new layout of the table
// takes a new name, so an old module beside a new runtime is refused).
inline constexpr const char* FUNCTIONS_SYMBOL = "tarvo_crypto_functions_v1";

inline constexpr std::size_t SHA1_SIZE = 20;
inline constexpr std::size_t SHA256_SIZE = 32;
inline constexpr std::size_t AES_KEY_SIZE = 32;
inline constexpr std::size_t GCM_NONCE_SIZE = 12;
inline constexpr std::size_t GCM_TAG_SIZE = 16;

enum class KeyResult : int {
  ok,
  not_pem,     // the text is no key in PEM
  wrong_kind,  // a key, of another algorithm
  failed,      // the operation itself failed
};

struct Functions {
  bool (*sha1)(std::string_view bytes, unsigned char* out);  // SHA1_SIZE bytes
  // A running SHA-256: begin gives a state (null when impossible) that end or
  // discard frees.
  void* (*sha256_begin)();
  bool (*sha256_add)(void* state, std::string_view bytes);
  bool (*sha256_end)(void* state, unsigned char* out);  // SHA256_SIZE bytes; frees the state
  void (*sha256_discard)(void* state);
  // Whether the text is an RSA private key in PEM.
  KeyResult (*check_rsa_private_key)(std::string_view private_key_pem);
  // RSASSA-PKCS1-v1_5 with SHA-256, with an RSA private key in PEM.
  KeyResult (*sign_rs256)(std::string_view private_key_pem, std::string_view data, std::string* signature);
  // Ed25519 with a public key in PEM; *valid tells whether the signature holds.
  KeyResult (*verify_ed25519)(std::string_view public_key_pem, std::string_view message, std::string_view signature,
                              bool* valid);
  bool (*random_bytes)(unsigned char* out, std::size_t size);
  // AES-256-GCM: ciphertext of plain.size() bytes and the tag into out, in that
  // order; open writes body.size() bytes and fails when the tag does not match.
  bool (*aes256gcm_seal)(const unsigned char* key, const unsigned char* nonce, std::string_view associated,
                         std::string_view plain, unsigned char* out);
  bool (*aes256gcm_open)(const unsigned char* key, const unsigned char* nonce, std::string_view associated,
                         std::string_view body, const unsigned char* tag, unsigned char* plain_out);
};

using FunctionsEntry = const Functions* (*)();

}  // namespace crypto_module

#pragma once

// Digests, signatures, random bytes and sealing, carried out by the crypto
// module (libtarvo-crypto beside the runtime library), which is loaded on the
// first call. A start that never calls these never loads OpenSSL.
//
// Every function throws CryptoUnavailable when the module cannot be loaded;
// otherwise they report through their results, as stated.

#include "crypto/crypto_functions.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace runtime::crypto {

class CryptoUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using crypto_module::AES_KEY_SIZE;
using crypto_module::GCM_NONCE_SIZE;
using crypto_module::GCM_TAG_SIZE;
using crypto_module::KeyResult;

// Where the module is looked for: the folder of the loaded runtime library,
// so that every program linked with the runtime (test programs too) finds it.
std::filesystem::path module_path();

// Raw digests (20 and 32 bytes). Throw std::runtime_error when the digest
// itself fails.
std::string sha1(std::string_view bytes);
std::string sha256(std::string_view bytes);

// Lower-case hexadecimal of raw bytes.
std::string hex(std::string_view bytes);

// A SHA-256 over pieces fed one after another.
class Sha256 {
 public:
  Sha256();  // throws std::runtime_error when no digest can be started
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(std::string_view bytes);
  // The raw digest; the object takes no more bytes after it.
  std::string finish();

 private:
  void* state_ = nullptr;
  bool failed_ = false;
};

// Whether the text is an RSA private key in PEM (ok), no PEM key, or another kind.
KeyResult check_rsa_private_key(std::string_view private_key_pem);

// RS256 (RSASSA-PKCS1-v1_5, SHA-256) with an RSA private key in PEM.
KeyResult sign_rs256(std::string_view private_key_pem, std::string_view data, std::string& signature);

// Ed25519 with a public key in PEM. KeyResult::ok with valid set to the
// outcome, or why the key could not be used.
KeyResult verify_ed25519(std::string_view public_key_pem, std::string_view message, std::string_view signature,
                         bool& valid);

// Bytes from the cryptographic random generator; false when it has none.
bool random_bytes(unsigned char* out, std::size_t size);

// AES-256-GCM of plain into out (plain.size() bytes of ciphertext, then the
// GCM_TAG_SIZE-byte tag), with the associated data bound in.
bool aes256gcm_seal(const unsigned char* key, const unsigned char* nonce, std::string_view associated,
                    std::string_view plain, unsigned char* out);
// Writes body.size() bytes to plain_out; false when the tag does not match
// (another key, other associated data, damaged bytes).
bool aes256gcm_open(const unsigned char* key, const unsigned char* nonce, std::string_view associated,
                    std::string_view body, const unsigned char* tag, unsigned char* plain_out);

}  // namespace runtime::crypto

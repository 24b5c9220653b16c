#include "runtime/crypto.h"

#include "runtime/on_demand_module.h"

#include <utility>

#ifndef TARVO_CRYPTO_MODULE_FILE
#error "TARVO_CRYPTO_MODULE_FILE must name the crypto module's file"
#endif

namespace runtime::crypto {

namespace {

OnDemandModule& crypto_module_file() {
  static OnDemandModule module(TARVO_CRYPTO_MODULE_FILE, crypto_module::FUNCTIONS_SYMBOL, "Kryptografický modul",
                               OnDemandModule::Folder::runtime_library);
  return module;
}

const crypto_module::Functions& functions() {
  OnDemandModule& module = crypto_module_file();
  const auto entry = reinterpret_cast<crypto_module::FunctionsEntry>(module.factory());
  const crypto_module::Functions* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr) {
    throw CryptoUnavailable(module.error());
  }
  return *table;
}

}  // namespace

std::filesystem::path module_path() {
  return crypto_module_file().path();
}

std::string sha1(std::string_view bytes) {
  std::string digest(crypto_module::SHA1_SIZE, '\0');
  if (!functions().sha1(bytes, reinterpret_cast<unsigned char*>(digest.data()))) {
    throw std::runtime_error("SHA-1 selhal");
  }
  return digest;
}

std::string sha256(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.finish();
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

Sha256::Sha256() : state_(functions().sha256_begin()) {
  if (state_ == nullptr) {
    throw std::runtime_error("SHA-256 není k dispozici");
  }
}

Sha256::~Sha256() {
  if (state_ != nullptr) {
    functions().sha256_discard(state_);
  }
}

void Sha256::add(std::string_view bytes) {
  if (state_ != nullptr && !failed_ && !functions().sha256_add(state_, bytes)) {
    failed_ = true;
  }
}

std::string Sha256::finish() {
  if (state_ == nullptr) {
    throw std::runtime_error("SHA-256 už byl uzavřen");
  }
  std::string digest(crypto_module::SHA256_SIZE, '\0');
  void* state = std::exchange(state_, nullptr);
  const bool ended = functions().sha256_end(state, reinterpret_cast<unsigned char*>(digest.data()));
  if (failed_ || !ended) {
    throw std::runtime_error("SHA-256 selhal");
  }
  return digest;
}

KeyResult check_rsa_private_key(std::string_view private_key_pem) {
  return functions().check_rsa_private_key(private_key_pem);
}

KeyResult sign_rs256(std::string_view private_key_pem, std::string_view data, std::string& signature) {
  return functions().sign_rs256(private_key_pem, data, &signature);
}

KeyResult verify_ed25519(std::string_view public_key_pem, std::string_view message, std::string_view signature,
                         bool& valid) {
  return functions().verify_ed25519(public_key_pem, message, signature, &valid);
}

bool random_bytes(unsigned char* out, std::size_t size) {
  return functions().random_bytes(out, size);
}

bool aes256gcm_seal(const unsigned char* key, const unsigned char* nonce, std::string_view associated,
                    std::string_view plain, unsigned char* out) {
  return functions().aes256gcm_seal(key, nonce, associated, plain, out);
}

bool aes256gcm_open(const unsigned char* key, const unsigned char* nonce, std::string_view associated,
                    std::string_view body, const unsigned char* tag, unsigned char* plain_out) {
  return functions().aes256gcm_open(key, nonce, associated, body, tag, plain_out);
}

}  // namespace runtime::crypto

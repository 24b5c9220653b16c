// The crypto module: digests, signatures and sealing over OpenSSL's libcrypto.
// A module of its own because linking libcrypto into the runtime cost every
// process's start about a third of a bare Qt program's (and the idle window
// 3.5 MB), while only a few paths need it: the Google token, the update's
// digests and signature, the SMS request id and the Linux secret store.

#include "crypto/crypto_functions.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

#if defined(_WIN32)
#define TARVO_CRYPTO_EXPORT __declspec(dllexport)
#else
#define TARVO_CRYPTO_EXPORT __attribute__((visibility("default")))
#endif

namespace {

using crypto_module::KeyResult;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

bool fits_int(std::size_t size) {
  return size <= static_cast<std::size_t>(INT_MAX);
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// OpenSSL's error queue is per thread; a failed look-up leaves entries that
// would otherwise show up in an unrelated later call.
struct ClearErrors {
  ~ClearErrors() { ERR_clear_error(); }
};

bool sha1(std::string_view bytes, unsigned char* out) {
  unsigned int length = 0;
  return EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha1(), nullptr) == 1 &&
         length == crypto_module::SHA1_SIZE;
}

void* sha256_begin() {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return nullptr;
  return ctx.release();
}

bool sha256_add(void* state, std::string_view bytes) {
  return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state), bytes.data(), bytes.size()) == 1;
}

bool sha256_end(void* state, unsigned char* out) {
  const MdCtx ctx(static_cast<EVP_MD_CTX*>(state));
  unsigned int length = 0;
  return EVP_DigestFinal_ex(ctx.get(), out, &length) == 1 && length == crypto_module::SHA256_SIZE;
}

void sha256_discard(void* state) {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state));
}

Key read_pem(std::string_view pem, bool private_key) {
  if (!fits_int(pem.size())) return nullptr;
  const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return Key(private_key ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                         : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

KeyResult check_rsa_private_key(std::string_view private_key_pem) {
  const ClearErrors clear;
  const Key key = read_pem(private_key_pem, true);
  if (!key) return KeyResult::not_pem;
  return EVP_PKEY_base_id(key.get()) == EVP_PKEY_RSA ? KeyResult::ok : KeyResult::wrong_kind;
}

KeyResult sign_rs256(std::string_view private_key_pem, std::string_view data, std::string* signature) {
  const ClearErrors clear;
  const Key key = read_pem(private_key_pem, true);
  if (!key) return KeyResult::not_pem;
  if (EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) return KeyResult::wrong_kind;
  const MdCtx ctx(EVP_MD_CTX_new());
  std::size_t length = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, bytes_of(data), data.size()) != 1) {
    return KeyResult::failed;
  }
  signature->assign(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature->data()), &length, bytes_of(data),
                     data.size()) != 1) {
    signature->clear();
    return KeyResult::failed;
  }
  signature->resize(length);
  return KeyResult::ok;
}

KeyResult verify_ed25519(std::string_view public_key_pem, std::string_view message, std::string_view signature,
                         bool* valid) {
  const ClearErrors clear;
  *valid = false;
  const Key key = read_pem(public_key_pem, false);
  if (!key) return KeyResult::not_pem;
  if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return KeyResult::wrong_kind;
  const MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return KeyResult::failed;
  *valid = EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(message), message.size()) == 1;
  return KeyResult::ok;
}

bool random_bytes(unsigned char* out, std::size_t size) {
  return fits_int(size) && RAND_bytes(out, static_cast<int>(size)) == 1;
}

bool aes256gcm_seal(const unsigned char* key, const unsigned char* nonce, std::string_view associated,
                    std::string_view plain, unsigned char* out) {
  const ClearErrors clear;
  const CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || !fits_int(associated.size()) || !fits_int(plain.size()) ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(crypto_module::GCM_NONCE_SIZE),
                          nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(associated), static_cast<int>(associated.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out, &len, bytes_of(plain), static_cast<int>(plain.size())) != 1) {
    return false;
  }
  int total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), out + total, &len) != 1) return false;
  total += len;
  return static_cast<std::size_t>(total) == plain.size() &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(crypto_module::GCM_TAG_SIZE),
                             out + total) == 1;
}

bool aes256gcm_open(const unsigned char* key, const unsigned char* nonce, std::string_view associated,
                    std::string_view body, const unsigned char* tag, unsigned char* plain_out) {
  const ClearErrors clear;
  const CipherCtx ctx(EVP_CIPHER_CTX_new());
  // OpenSSL takes the expected tag through a non-const pointer; it only reads it.
  unsigned char expected_tag[crypto_module::GCM_TAG_SIZE];
  for (std::size_t i = 0; i < sizeof expected_tag; ++i) expected_tag[i] = tag[i];
  int len = 0;
  if (!ctx || !fits_int(associated.size()) || !fits_int(body.size()) ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(crypto_module::GCM_NONCE_SIZE),
                          nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(associated), static_cast<int>(associated.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain_out, &len, bytes_of(body), static_cast<int>(body.size())) != 1) {
    return false;
  }
  const int total = len;
  return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(sizeof expected_tag), expected_tag) ==
             1 &&
         EVP_DecryptFinal_ex(ctx.get(), plain_out + total, &len) == 1 &&
         static_cast<std::size_t>(total + len) == body.size();
}

constexpr crypto_module::Functions FUNCTIONS{
    .sha1 = sha1,
    .sha256_begin = sha256_begin,
    .sha256_add = sha256_add,
    .sha256_end = sha256_end,
    .sha256_discard = sha256_discard,
    .check_rsa_private_key = check_rsa_private_key,
    .sign_rs256 = sign_rs256,
    .verify_ed25519 = verify_ed25519,
    .random_bytes = random_bytes,
    .aes256gcm_seal = aes256gcm_seal,
    .aes256gcm_open = aes256gcm_open,
};

}  // namespace

// The name must equal crypto_module::FUNCTIONS_SYMBOL.
extern "C" TARVO_CRYPTO_EXPORT const crypto_module::Functions* tarvo_crypto_functions_v1() {
  return &FUNCTIONS;
}

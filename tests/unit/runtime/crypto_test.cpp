// The crypto interface over its module: digests against published values,
// whole and fed in pieces, and sealing that opens only with what sealed it.

#include "runtime/crypto.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

namespace crypto = runtime::crypto;
namespace fs = std::filesystem;

namespace {

const std::string LONG_MESSAGE = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(CryptoModule, IsFoundBesideTheLoadedRuntimeLibrary) {
  const fs::path runtime_library = platform::runtime_library_path();
  EXPECT_EQ(runtime_library.filename().string().rfind("libtarvo-runtime", 0), 0u) << runtime_library;
  EXPECT_EQ(crypto::module_path().parent_path(), runtime_library.parent_path());
  EXPECT_TRUE(fs::is_regular_file(crypto::module_path())) << crypto::module_path();
}

TEST(CryptoModule, DigestsMatchThePublishedValues) {
  struct Case {
    std::string message;
    const char* sha1;
    const char* sha256;
  } const cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {LONG_MESSAGE, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crypto::hex(crypto::sha1(c.message)), c.sha1) << c.message;
    EXPECT_EQ(crypto::hex(crypto::sha256(c.message)), c.sha256) << c.message;
  }
}

TEST(CryptoModule, ASha256FedInPiecesEqualsTheWholeOne) {
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
    crypto::Sha256 digest;
    for (std::size_t at = 0; at < LONG_MESSAGE.size(); at += piece) {
      digest.add(std::string_view(LONG_MESSAGE).substr(at, piece));
    }
    EXPECT_EQ(crypto::hex(digest.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1")
        << "pieces of " << piece;
    EXPECT_THROW(digest.finish(), std::runtime_error) << "a finished digest takes no second finish";
  }
}

TEST(CryptoModule, SealedBytesOpenOnlyWithTheirKeyNonceAndAssociatedData) {
  std::array<unsigned char, crypto::AES_KEY_SIZE> key{};
  std::array<unsigned char, crypto::GCM_NONCE_SIZE> nonce{};
  ASSERT_TRUE(crypto::random_bytes(key.data(), key.size()));
  ASSERT_TRUE(crypto::random_bytes(nonce.data(), nonce.size()));
  const std::string plain = "heslo k bráně: 1234";
  const std::string associated = "purpose v1";
  std::string sealed(plain.size() + crypto::GCM_TAG_SIZE, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  ASSERT_TRUE(crypto::aes256gcm_seal(key.data(), nonce.data(), associated, plain, out));
  EXPECT_EQ(sealed.find("1234"), std::string::npos);

  const auto opens = [&](const std::string& bytes, const unsigned char* with_key, const unsigned char* with_nonce,
                         const std::string& with_associated, std::string* result = nullptr) {
    const std::string_view body = std::string_view(bytes).substr(0, plain.size());
    const auto* tag = reinterpret_cast<const unsigned char*>(bytes.data()) + plain.size();
    std::string opened(body.size(), '\0');
    const bool ok = crypto::aes256gcm_open(with_key, with_nonce, with_associated, body, tag,
                                           reinterpret_cast<unsigned char*>(opened.data()));
    if (result != nullptr) *result = opened;
    return ok;
  };
  std::string opened;
  EXPECT_TRUE(opens(sealed, key.data(), nonce.data(), associated, &opened));
  EXPECT_EQ(opened, plain);

  auto other_key = key;
  other_key[0] ^= 1;
  auto other_nonce = nonce;
  other_nonce[11] ^= 1;
  std::string damaged_body = sealed;
  damaged_body[3] ^= 1;
  std::string damaged_tag = sealed;
  damaged_tag.back() ^= 1;
  EXPECT_FALSE(opens(sealed, other_key.data(), nonce.data(), associated)) << "another key";
  EXPECT_FALSE(opens(sealed, key.data(), other_nonce.data(), associated)) << "another nonce";
  EXPECT_FALSE(opens(sealed, key.data(), nonce.data(), "purpose v2")) << "other associated data";
  EXPECT_FALSE(opens(damaged_body, key.data(), nonce.data(), associated)) << "a changed byte";
  EXPECT_FALSE(opens(damaged_tag, key.data(), nonce.data(), associated)) << "a changed tag";
}

}  // namespace

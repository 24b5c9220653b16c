#pragma once

// An Ed25519 key pair made by the test with the openssl program, and
// detached signatures of files made with it, as a release is signed.

#include "support/process_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace update_test {

inline std::string run_openssl(const std::vector<std::string>& args) {
  test_support::RunOptions o;
  o.timeout = std::chrono::milliseconds(20000);
  const test_support::RunResult result = test_support::run_program("/usr/bin/openssl", args, o);
  if (result.exit_code != 0) throw std::runtime_error("openssl failed: " + result.err);
  return result.out;
}

class SigningKey {
 public:
  explicit SigningKey(const std::filesystem::path& folder)
      : private_pem_(folder / "release_private_key.pem"), public_pem_(folder / "update_public_key.pem") {
    std::filesystem::create_directories(folder);
    run_openssl({"genpkey", "-algorithm", "ed25519", "-out", private_pem_.string()});
    run_openssl({"pkey", "-in", private_pem_.string(), "-pubout", "-out", public_pem_.string()});
  }

  const std::filesystem::path& private_pem() const { return private_pem_; }
  const std::filesystem::path& public_pem() const { return public_pem_; }

  // base64 of the signature over the file's bytes.
  std::string sign(const std::filesystem::path& file) const {
    const std::filesystem::path signature = file.string() + ".sig";
    run_openssl({"pkeyutl", "-sign", "-rawin", "-inkey", private_pem_.string(), "-in", file.string(), "-out",
                 signature.string()});
    std::string text = run_openssl({"base64", "-A", "-in", signature.string()});
    std::filesystem::remove(signature);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

 private:
  std::filesystem::path private_pem_;
  std::filesystem::path public_pem_;
};

}  // namespace update_test

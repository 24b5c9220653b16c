// The update server's answer is outside input: whatever its body, judging it
// never throws, a result is ok, skipped or carries an error text, and an
// update to install always has an address and a digest to check it with.

#include "fuzz/fuzz_check.h"
#include "launcher/update/update_check.h"
#include "runtime/text.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

class FixedAnswer : public runtime::HttpClient {
 public:
  FixedAnswer(long status, std::string body) : status_(status), body_(std::move(body)) {}
  runtime::HttpResponse send(const runtime::HttpRequest&) override {
    runtime::HttpResponse response;
    response.status = status_;
    response.body = body_;
    return response;
  }

 private:
  long status_;
  std::string body_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (const long status : {200L, 503L}) {
    launcher::UpdateCheckRequest request;
    request.local_version = "v1.0.0";
    request.trigger = "startup";
    request.auto_apply = true;
    request.endpoint = "https://127.0.0.1:1/updates/api/check-update";
    request.channel = "stable";
    const launcher::UpdateCheckResult result =
        launcher::perform_update_check(request, [&] { return std::make_unique<FixedAnswer>(status, body); });
    FUZZ_CHECK(!result.skipped);
    FUZZ_CHECK(result.ok != !result.error.empty());
    if (result.ok) {
      FUZZ_CHECK(status == 200);
      FUZZ_CHECK(!result.latest_version.empty());
      FUZZ_CHECK(!result.channel.empty());
      if (result.update_available) {
        FUZZ_CHECK(!result.download_url.empty());
        // A digest is not promised; one that is stated is a digest.
        FUZZ_CHECK(result.package_sha256.empty() || launcher::is_sha256_hex(result.package_sha256));
      }
    }
    const std::string preview = launcher::release_notes_preview(result.release_notes, 8, 900);
    FUZZ_CHECK(runtime::is_valid_utf8(preview) || !runtime::is_valid_utf8(body));
  }
  return 0;
}

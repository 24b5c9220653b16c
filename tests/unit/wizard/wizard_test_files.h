#pragma once

// Files the wizard's tests hand to it or read back from the programs it starts.

#include "support/installation.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace wizard_test {

// The smallest service-account key the wizard accepts.
inline constexpr const char* SERVICE_ACCOUNT_KEY =
    R"({"type": "service_account", "project_id": "tarvo", "client_email": "sa@tarvo.iam"})";

// What a recording opener (a shell script that appends its argument and a
// line end) wrote, once a whole line is in: the file is there from the moment
// the shell opens it, before the line is written. Waits up to five seconds;
// whatever is there then.
inline std::string recorded_lines(const std::filesystem::path& record) {
  for (int i = 0; i < 250; ++i) {
    std::error_code ec;
    if (std::filesystem::exists(record, ec)) {
      const std::string text = test_support::read_file(record);
      if (!text.empty() && text.back() == '\n') return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::error_code ec;
  return std::filesystem::exists(record, ec) ? test_support::read_file(record) : std::string();
}

}  // namespace wizard_test

// Opening the spreadsheet in the browser: only web addresses are handed on,
// as one argument and without a shell, to the recorder that tests name or to
// the system's handler (on Linux a fake xdg-open on PATH here).

#include "platform/browser.h"
#include "platform/platform.h"
#include "runtime/text.h"
#include "support/installation.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

using ::testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// A program that writes its argument count and each argument in brackets:
// the test build's recorder, told where to write.
std::string recorder_into(test_support::ScopedEnv& env, const fs::path& record) {
  env.set("TARVO_TEST_RECORD", runtime::path_to_utf8(record));
  return runtime::path_to_utf8(test_support::argument_recorder());
}

// The shell-script form, for xdg-open on PATH, which must be a file of that
// name.
fs::path write_recorder(const fs::path& program, const fs::path& record) {
  test_support::write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" >> '" + record.string() +
                                        "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + record.string() +
                                        "'; done\n");
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// Nobody waits for the browser, so the record may come a moment later.
std::vector<std::string> recorded(const fs::path& record, std::size_t lines_expected) {
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    lines.clear();
    if (fs::exists(record)) {
      std::string text = test_support::read_file(record);
      for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
      }
    }
    if (lines.size() >= lines_expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines;
}

}  // namespace

TEST(WebAddress, OnlyHttpAndHttpsWithAHost) {
  struct Case {
    const char* address;
    bool web;
  } cases[] = {
      {"https://docs.google.com/spreadsheets/d/1AbC/edit#gid=0", true},
      {"HTTP://example.cz", true},
      {"https://user@example.cz:8443/a?b=c&d=$(x);e", true},
      {"https://", false},
      {"https:///path", false},
      {"https://@/x", false},
      {"https://:443/x", false},
      {"ftp://example.cz", false},
      {"file:///etc/passwd", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"https://example.cz/a b", false},
      {"https://example.cz/\"--new-window", false},
      {"https://example.cz/a\nb", false},
      {"https://example.cz/\\..\\x", false},
      {"https://example.cz/<x>", false},
      {"https://příklad.cz", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_web_address(c.address), c.web) << c.address;
  }
}

TEST(OpenWebAddress, RecorderGetsTheAddressAsOneArgumentWithoutAShell) {
  test_support::TempDir tmp;
  const fs::path record = tmp / "record.txt";
  test_support::ScopedEnv env;
  env.set(platform::BROWSER_OVERRIDE_ENV, recorder_into(env, record));
  // Given to a shell, this address would make the file in the working folder
  // (sh -c 'echo <address>' does).
  const std::string marker = "tarvo-browser-marker-" + std::to_string(::getpid());
  const std::string address = "https://example.cz/a?b=1&c=$(touch$IFS$9" + marker + ");d='x'";
  ASSERT_TRUE(platform::is_web_address(address));
  platform::open_web_address(address);
  EXPECT_THAT(recorded(record, 2), ElementsAre("1", "[" + address + "]"));
  EXPECT_FALSE(fs::exists(fs::current_path() / marker));
}

TEST(OpenWebAddress, SystemHandlerIsXdgOpen) {
  test_support::TempDir tmp;
  const fs::path record = tmp / "record.txt";
  fs::create_directories(tmp / "bin");
  write_recorder(tmp / "bin" / "xdg-open", record);
  test_support::ScopedEnv env;
  env.unset(platform::BROWSER_OVERRIDE_ENV);
  env.set("PATH", (tmp / "bin").string() + ":" + platform::get_env("PATH").value_or("/usr/bin:/bin"));
  platform::open_web_address("https://docs.google.com/spreadsheets/d/1AbC/edit");
  EXPECT_THAT(recorded(record, 2), ElementsAre("1", "[https://docs.google.com/spreadsheets/d/1AbC/edit]"));
}

TEST(OpenWebAddress, RefusedAddressesStartNothing) {
  test_support::TempDir tmp;
  const fs::path record = tmp / "record.txt";
  test_support::ScopedEnv env;
  env.set(platform::BROWSER_OVERRIDE_ENV, recorder_into(env, record));
  for (const char* address : {"C:\\Windows\\System32\\calc.exe", "file:///etc/passwd", "https://x.cz/ -v"}) {
    EXPECT_THROW(platform::open_web_address(address), platform::BrowserError) << address;
  }
  // A recorder that cannot be started is an error of the call.
  env.set(platform::BROWSER_OVERRIDE_ENV, runtime::path_to_utf8(tmp / "missing"));
  EXPECT_THROW(platform::open_web_address("https://example.cz"), platform::BrowserError);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(record));
}

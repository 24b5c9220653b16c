// The whole self-update with the real executable: the start-up check against
// a fake update server, the download, the checks, the helper script run by
// /bin/sh after the launcher has ended, the files it replaces and leaves
// alone, the status file and the restart of the new program.

#include "fake_services/fake_https_server.h"
#include "launcher/update/update_check.h"
#include "runtime/json_file.h"
#include "support/installation.h"
#include "support/process_runner.h"
#include "unit/update/zip_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <signal.h>

using fake_services::FakeHttpsServer;
using fake_services::FakeResponse;
using test_support::read_file;
using test_support::write_file;
using ::testing::HasSubstr;
using update_test::ZipEntry;
namespace fs = std::filesystem;

namespace {

// Two tests run the built launcher against a server inside the test process, let it hand over to
// its helper, then read the files, status and logs left behind. The first package holds a shell
// script as the program, so a marker file shows the restart; the second holds the real launcher,
// which reads the status file itself. Version, address and answers have to be set before the
// start, when the check is made. find_below serves names in folders chosen at run time: it returns
// the first match, or nothing if the root can't be opened.
std::optional<fs::path> find_below(const fs::path& root, const std::string& name) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == name) return it->path();
  }
  return std::nullopt;
}

TEST(UpdateEndToEnd, TheLauncherUpdatesItselfAndTheNewProgramStarts) {
  fake_services::TrustTestCa trust;
  FakeHttpsServer server;
  test_support::TestInstallation inst(test_support::real_executable_installation());
  test_support::TempDir scratch;
  const fs::path marker = scratch / "restarted.txt";

  // Compared again at the end: the package brings a file of the same name, which must not reach
  // the data root.
  write_file(inst.default_data_root() / "Technik/config.json", "{}\n");
  write_file(inst.root() / "version.txt", "v1.0.0\n");
  // Read before the update, because the package brings another text for the same template.
  const std::string shipped_sms = read_file(inst.root() / "_ours/Sablony/sms.txt");
  runtime::Json config = runtime::Json::parse(R"({"groups": []})");
  // This address is in the file the update will replace, so it serves for this one start.
  config["app"]["update_api_url"] = server.url("/updates/api/check-update");
  write_file(inst.root() / "_ours/Config/launcher_config.json", config.dump());

  // The new release: a small program in place of the launcher that notes
  // where it was started, and files the update must and must not replace.
  const std::string new_program = "#!/bin/sh\nprintf '%s\\n' \"$PWD\" > \"$TARVO_TEST_RESTART_MARKER\"\n";
  // Each entry stands for one rule: program, version and launcher_config.json are replaced, an
  // existing template is kept, and Technik, log.txt and the file beside the program folder are not
  // brought in. The mode 0100755 marks a regular file that may be executed, without which the
  // script could not be started.
  update_test::write_zip(scratch / "package.zip",
                         {{"Tarvo Launcher/tarvo-launcher", new_program, 0100755},
                          {"Tarvo Launcher/version.txt", "v2.0.0\n"},
                          {"Tarvo Launcher/_ours/Config/launcher_config.json", "{\"groups\": [], \"novy\": true}\n"},
                          {"Tarvo Launcher/_ours/Sablony/sms.txt", "sablona z balicku\n"},
                          {"Tarvo Launcher/Technik/config.json", "{\"z_balicku\": true}\n"},
                          {"Tarvo Launcher/log.txt", "log z balicku\n"},
                          {"beside.txt", "mimo slozku programu\n"}});
  const std::string zip = read_file(scratch / "package.zip");
  // The version passes through a shell script on its way to the status file, so a plain apostrophe
  // and typographic quotes test the quoting.
  const std::string latest = "v2.0.0 'o‘k’";
  runtime::Json answer = {{"latest_version", latest},
                          {"update_available", true},
                          {"download_url", server.url("/pkg/update.zip")},
                          {"package_sha256", launcher::sha256_hex(zip)},
                          {"package_size", zip.size()},
                          {"release_notes", "Nová verze"}};
  server.on("POST", "/updates/api/check-update", [&](const auto&) { return FakeResponse::json(200, answer.dump()); });
  server.on("GET", "/pkg/update.zip", [&](const auto&) {
    FakeResponse r = FakeResponse::text(200, zip, "application/zip");
    // The body is sent in four pieces, so the download has to be put together from more than one.
    r.chunks = 4;
    return r;
  });

  test_support::RunOptions o;
  // Deliberately not the program folder: the marker can then name that folder only if the helper
  // changed to it before the restart.
  o.working_directory = inst.home();
  o.timeout = std::chrono::milliseconds(60000);
  // The update folder is kept after an update; here it lands in the test's own folder.
  o.extra_env = {{"QT_QPA_PLATFORM", "offscreen"},
                 {"TARVO_TEST_RESTART_MARKER", marker.string()},
                 {"TMPDIR", scratch.path().string()}};
  // This waits for the launcher itself; the helper and the new program go on afterwards, so what
  // they do is awaited through the marker below.
  const auto result = test_support::run_program(inst.executable(), {}, o);
  ASSERT_FALSE(result.timed_out) << "the launcher must end by itself once the helper runs";
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string log = read_file(inst.default_data_root() / "Logs/log.txt");
  EXPECT_THAT(log, HasSubstr("[SYS] 🔎 Local version: v1.0.0"));
  EXPECT_THAT(log, HasSubstr("[SYS] 📦 Update downloaded. Applying…"));
  EXPECT_THAT(log, HasSubstr("[SYS] ✅ Update applied. Restarting…"));

  // The restarted program writes its folder and a line end; the file exists
  // before the line is in it.
  const std::string restarted = test_support::read_file_when_line_complete(marker, std::chrono::seconds(30));
  // An empty text means that no full line came within 30 s.
  ASSERT_FALSE(restarted.empty()) << log;
  // The script is found because the update folder, named with a changing ending, lies below
  // TMPDIR.
  const std::optional<fs::path> script = find_below(scratch.path(), "updater.sh");
  ASSERT_TRUE(script.has_value());
  EXPECT_THAT(script->parent_path().filename().string(), ::testing::StartsWith("tarvo_launcher_update_"));
  // The new program wrote its working folder, so this shows where the helper started it.
  EXPECT_EQ(restarted, inst.root().string() + "\n");

  // What the helper replaced and what it left alone.
  EXPECT_EQ(read_file(inst.root() / "tarvo-launcher"), new_program);
  EXPECT_EQ(read_file(inst.root() / "version.txt"), "v2.0.0\n");
  // The file is replaced as a whole, not merged: the update address written above is gone.
  EXPECT_EQ(read_file(inst.root() / "_ours/Config/launcher_config.json"), "{\"groups\": [], \"novy\": true}\n");
  // A template that already exists wins over the one in the package.
  EXPECT_EQ(read_file(inst.root() / "_ours/Sablony/sms.txt"), shipped_sms);
  EXPECT_FALSE(fs::exists(inst.root() / "Technik/config.json"));
  EXPECT_FALSE(fs::exists(inst.root() / "log.txt"));
  EXPECT_FALSE(fs::exists(inst.root() / "beside.txt"));
  EXPECT_EQ(read_file(inst.default_data_root() / "Technik/config.json"), "{}\n");
  // The installed program may share its file with the built one through a link, so writing into it
  // would spoil the build; the built file must still start with the ELF mark. The literal is in
  // two parts because the E would otherwise be read as a further hex digit of \x7F.
  EXPECT_EQ(read_file(test_support::built_executable()).substr(0, 4),
            "\x7F"
            "ELF")
      << "the installation's executable was replaced, not written into";

  const std::optional<fs::path> status_file = find_below(inst.local_app_data(), "update-status.json");
  ASSERT_TRUE(status_file.has_value());
  // The first three bytes are cut off before parsing, so the file has to carry a three-byte mark
  // ahead of the JSON; without it the opening brace would be lost.
  const runtime::Json status = runtime::parse_json_text(read_file(*status_file).substr(3));
  EXPECT_EQ(status["status"], "success");
  EXPECT_EQ(status["phase"], "completed");
  EXPECT_EQ(status["source_version"], "v1.0.0");
  EXPECT_EQ(status["target_version"], latest) << "apostrophes and typographic quotes arrive unchanged";
  // The helper keeps its log in the same folder as the status file.
  const std::string helper_log = read_file(status_file->parent_path() / "update-helper.log");
  EXPECT_THAT(helper_log, HasSubstr("[update_helper] Starting file copy."));
  EXPECT_THAT(helper_log, HasSubstr("[update_helper] Updated launcher started with PID "));
}

// Unlike the package of the first test, this one has its files at the top and not in a program
// folder, and the answer gives no package size; the update has to work all the same.
TEST(UpdateEndToEnd, TheRestartedLauncherReportsTheUpdateOnce) {
  fake_services::TrustTestCa trust;
  FakeHttpsServer server;
  test_support::TestInstallation inst(test_support::real_executable_installation());
  test_support::TempDir scratch;
  write_file(inst.default_data_root() / "Technik/config.json", "{}\n");
  write_file(inst.root() / "version.txt", "v1.0.0\n");
  runtime::Json config = runtime::Json::parse(R"({"groups": []})");
  config["app"]["update_api_url"] = server.url("/updates/api/check-update");
  write_file(inst.root() / "_ours/Config/launcher_config.json", config.dump());

  // The release holds the real launcher, so the program the helper starts
  // reads the status file at its start.
  update_test::write_zip(
      scratch / "package.zip",
      {{"tarvo-launcher", read_file(test_support::built_executable()), 0100755}, {"version.txt", "v2.0.0\n"}});
  const std::string zip = read_file(scratch / "package.zip");
  const runtime::Json available = {{"latest_version", "v2.0.0"},
                                   {"update_available", true},
                                   {"download_url", server.url("/pkg/update.zip")},
                                   {"package_sha256", launcher::sha256_hex(zip)}};
  // The answers are given in turn: the first to the old launcher, the second to the restarted one.
  // Were the update offered twice, the new program would start to update itself again.
  server.script("POST", "/updates/api/check-update",
                {FakeResponse::json(200, available.dump()),
                 FakeResponse::json(200, R"({"latest_version": "v2.0.0", "update_available": false})")});
  server.on("GET", "/pkg/update.zip", [&](const auto&) { return FakeResponse::text(200, zip, "application/zip"); });

  test_support::RunOptions o;
  o.working_directory = inst.home();
  o.timeout = std::chrono::milliseconds(60000);
  o.extra_env = {{"QT_QPA_PLATFORM", "offscreen"}, {"TMPDIR", scratch.path().string()}};
  const auto result = test_support::run_program(inst.executable(), {}, o);
  // Without a clean end of the old launcher there is no restart to wait for below.
  ASSERT_FALSE(result.timed_out);
  ASSERT_EQ(result.exit_code, 0) << result.err;

  const fs::path log_file = inst.default_data_root() / "Logs/log.txt";
  // Tests for the file first, so a log that is not there yet counts as a line not yet written.
  const auto log_has = [&](const std::string& text) {
    return fs::exists(log_file) && read_file(log_file).find(text) != std::string::npos;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  // Running out of the 40 s does not fail by itself; the checks of the log and of the request
  // count below then show what is missing.
  while (!log_has("✅ Update: already latest.") && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The folder of the helper's log is chosen by the launcher, so it is searched for by name.
  const std::optional<fs::path> helper_log = find_below(inst.local_app_data(), "update-helper.log");
  ASSERT_TRUE(helper_log.has_value());
  const std::string helper = read_file(*helper_log);
  const std::string pid_line = "Updated launcher started with PID ";
  const auto at = helper.find(pid_line);
  ASSERT_NE(at, std::string::npos) << helper;
  // The id is known from the helper's log alone, as the helper and not the test started this
  // process; stol stops after the digits.
  const pid_t restarted = static_cast<pid_t>(std::stol(helper.substr(at + pid_line.size())));
  // The restarted launcher keeps its window open: end it, by its id.
  ::kill(restarted, SIGTERM);
  // Up to 100 rounds of 50 ms, so 5 s, for the process to go. Signal 0 only asks whether it still
  // exists.
  for (int i = 0; i < 100 && ::kill(restarted, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Read after the launcher was told to end, so its start-up lines are complete.
  const std::string log = read_file(log_file);
  EXPECT_THAT(log, HasSubstr("[SYS] ✅ Post-update: Aktualizace byla dokoncena a aplikace byla znovu spustena."));
  EXPECT_THAT(log, HasSubstr("[SYS] 🔎 Local version: v2.0.0"));
  // One check by the old launcher and one by the new: more would mean a repeated check, fewer that
  // the new one never asked.
  EXPECT_EQ(server.count("POST", "/updates/api/check-update"), 2u);
  EXPECT_FALSE(find_below(inst.local_app_data(), "update-status.json").has_value())
      << "the report is shown once: the status file is gone";
}

}  // namespace

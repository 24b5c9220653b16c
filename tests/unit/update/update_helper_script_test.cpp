// The update helper scripts: every value a literal that reads back as itself
// (hostile paths, file names and version texts included), and the Linux
// helper run for real by /bin/sh on a temporary installation: waiting for the
// launcher, copying through side files, the status file, the restart and
// each failure.

#include "launcher/update/update_helper_script.h"
#include "platform/platform.h"
#include "runtime/json_file.h"
#include "support/process_runner.h"
#include "support/regex_matchers.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

using launcher::UpdateHelperParameters;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// Each entry breaks a different kind of quoting: closing quotes, command substitution, variables,
// a backslash, the typographic marks U+2018 to U+201B, a raw line feed, PowerShell syntax and the
// empty string. The shell entries would create a file named pwned if they ever ran, so a failed
// quoting leaves a trace on disk.
const std::vector<std::string> HOSTILE = {
    "plain",
    "it's",
    "''",
    "a'; touch pwned; echo '",
    "$(touch pwned)",
    "`touch pwned`",
    "${HOME} $HOME \\ \"dq\"",
    "typo ‘left’ ’right‘ ‚low‛",
    "line\nbreak",
    "@(1) $null; exit 3 #",
    "",
};

// Reads a PowerShell single-quoted string starting at its opening quote, the
// way PowerShell does: any single quotation mark ends it unless another one
// follows, which then stands for one mark.
std::string read_ps_literal(const std::string& text, std::size_t* pos) {
  // Gives the length in bytes of the quotation mark at i, or 0 where there is none. The end of the
  // text also counts as 0, so looking behind the last mark needs no check of its own.
  const auto quote_length = [&](std::size_t i) -> std::size_t {
    if (i >= text.size()) return 0;
    if (text[i] == '\'') return 1;
    if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size()) {
      const auto third = static_cast<unsigned char>(text[i + 2]);
      // U+2018 to U+201B are the UTF-8 bytes E2 80 98 to E2 80 9B, so the third byte alone decides
      // once the first two match.
      if (third >= 0x98 && third <= 0x9B) return 3;
    }
    return 0;
  };
  std::size_t i = *pos;
  const std::size_t open = quote_length(i);
  EXPECT_GT(open, 0u);
  i += open;
  std::string value;
  for (;;) {
    if (i >= text.size()) {
      // ADD_FAILURE is used because an ASSERT macro returns without a value and cannot stand in a
      // function that returns a string. *pos stays where it was.
      ADD_FAILURE() << "literal never closed";
      return value;
    }
    const std::size_t q = quote_length(i);
    if (q == 0) {
      value.push_back(text[i++]);
      continue;
    }
    // Traced on 'it''s': the mark at index 3 is followed by one at 4, so a single mark is kept and
    // reading goes on at 5. The mark at 6 has nothing behind it, so the value is it's and *pos
    // becomes 7.
    const std::size_t next = quote_length(i + q);
    if (next == 0) {
      *pos = i + q;
      return value;
    }
    // The second mark of the pair is the one kept, with all its bytes, so a doubled typographic
    // mark comes back as that same typographic mark and not as a plain one.
    value.append(text, i + q, next);
    i += q + next;
  }
}

TEST(UpdateHelperLiterals, PowerShellLiteralsReadBackAsTheValue) {
  EXPECT_EQ(launcher::powershell_literal("it's"), "'it''s'");
  // PowerShell lets a typographic mark close a single-quoted string, so these have to be doubled
  // just like the plain one.
  EXPECT_EQ(launcher::powershell_literal("‘x’"), "'‘‘x’’'");
  EXPECT_EQ(launcher::powershell_list({"a", "b'c"}), "@('a', 'b''c')");
  EXPECT_EQ(launcher::powershell_list({}), "@()");
  for (const std::string& value : HOSTILE) {
    const std::string literal = launcher::powershell_literal(value);
    std::size_t pos = 0;
    EXPECT_EQ(read_ps_literal(literal, &pos), value);
    // Comparing the value is not enough: if the literal closed early, the rest would be left
    // behind it as code. The end position shows that the whole text was one literal.
    EXPECT_EQ(pos, literal.size()) << "the literal ends where it should: " << value;
  }
}

TEST(UpdateHelperLiterals, ShellLiteralsReadBackAsTheValue) {
  TempDir dir;
  for (const std::string& value : HOSTILE) {
    test_support::RunOptions o;
    // A command that slipped out of the quoting would run in this folder, which is where the check
    // after the loop looks for pwned.
    o.working_directory = dir.path();
    o.timeout = std::chrono::milliseconds(5000);
    // The value is an argument to the '%s' format and not the format itself, so percent signs and
    // backslashes in it stay as they are, and no line feed is added that would spoil the
    // comparison.
    const auto result = test_support::run_program("/bin/sh", {"-c", "printf '%s' " + launcher::sh_literal(value)}, o);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, value);
  }
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(UpdateHelperLiterals, ThePowerShellHelperCarriesEveryValueAsALiteral) {
  UpdateHelperParameters p;
  p.source = "/tmp/it's $(x)/src";
  p.destination = "/opt/Tarvo ‘Launcher’";
  p.executable = p.destination / "tarvo-launcher";
  p.source_version = "v1'; Remove-Item C:\\ -Recurse; '";
  p.target_version = "v2 ‘beta’";
  p.target_channel = "stable";
  p.files = {"a'b.txt", "$(c).txt"};
  const std::string script = launcher::render_powershell_helper(p);
  const std::vector<std::pair<std::string, std::string>> assignments = {
      {"$SourcePath = ", p.source.string()},
      {"$DestinationPath = ", p.destination.string()},
      {"$SourceVersion = ", p.source_version},
      {"$TargetVersion = ", p.target_version},
  };
  for (const auto& [prefix, value] : assignments) {
    // The leading line feed ties the match to the start of a line, so a use of the variable
    // further along some line is not taken for its assignment.
    std::size_t pos = script.find("\n" + prefix);
    ASSERT_NE(pos, std::string::npos) << prefix;
    // Steps over the line feed and the prefix, 1 + 14 characters for "$SourcePath = ", and so
    // lands on the opening quote that read_ps_literal expects.
    pos += 1 + prefix.size();
    EXPECT_EQ(read_ps_literal(script, &pos), value);
    EXPECT_EQ(script[pos], '\n') << "nothing follows the literal on its line";
  }
  // Only the quote is doubled. $(c) may stay as it is because PowerShell expands nothing inside
  // single quotes.
  EXPECT_THAT(script, HasSubstr("$Files = @('a''b.txt', '$(c).txt')\n"));
  EXPECT_THAT(script,
              HasSubstr("\n$MsgLocked = 'Launcher EXE zůstalo zamčené. Update byl z bezpečnostních důvodů zrušen.'\n"));
  EXPECT_THAT(script, HasSubstr("throw $MsgLocked"));
  EXPECT_EQ(script.find("# @HELPER_VALUES@"), std::string::npos) << "the marker gave way to the values";
  // Equal positions mean that the first mention of the variable is the one that sets it to 'Stop'.
  // If both were missing, npos would equal npos here, but the order check below would then fail.
  EXPECT_EQ(script.find("$ErrorActionPreference = 'Stop'\n"), script.find("$ErrorActionPreference"))
      << "the fixed body comes first";
  EXPECT_LT(script.find("$ErrorActionPreference"), script.find("$SourcePath = "))
      << "errors stop the helper before any value is used";
}

// --- the Linux helper, run for real ---------------------------------------------

class ShHelperTest : public ::testing::Test {
 protected:
  // Builds an unpacked new version, an installed old one and a state folder, all below one hostile
  // path. GoogleTest makes a new fixture for each test, so a test may change files and p_ freely
  // before it calls run_helper().
  void SetUp() override {
    // Quotes, blanks and command syntax in every path the script names.
    base_ = dir_ / "it's $(touch pwned) `touch pwned` \"q\"";
    source_ = base_ / "extracted/Tarvo Launcher";
    install_ = base_ / "Tarvo Launcher";
    state_ = base_ / "state";
    marker_ = base_ / "restarted.txt";
    // The new launcher is a small script that writes its working folder into the marker file. That
    // file proves both that the restart happened and where it ran. The marker path is hostile too,
    // so it goes through sh_literal.
    write_file(source_ / "tarvo-launcher",
               "#!/bin/sh\nprintf '%s\\n' \"$PWD\" > " + launcher::sh_literal(marker_.string()) + "\n");
    fs::permissions(source_ / "tarvo-launcher", fs::perms::owner_all);
    write_file(source_ / "version.txt", "v2.0.0\n");
    write_file(source_ / "_ours/Config/launcher_config.json", "{\"new\": true}\n");
    write_file(source_ / "it's $(touch pwned).txt", "odd name\n");
    // A line feed inside a file name would split it in two if the script kept its file list one
    // name per line.
    write_file(source_ / "line\nbreak \\ \"q\".txt", "odd name\n");
    write_file(install_ / "tarvo-launcher", "old launcher\n");
    write_file(install_ / "version.txt", "v1.0.0\n");
    write_file(install_ / "_ours/Config/launcher_config.json", "{\"old\": true}\n");
    write_file(state_ / "data-root.json", "{\"data_root\": \"/x\"}\n");

    p_.source = source_;
    p_.destination = install_;
    p_.executable = install_ / "tarvo-launcher";
    p_.state_folder = state_;
    p_.log_path = state_ / "update-helper.log";
    p_.state_path = state_ / "update-status.json";
    p_.data_root_pointer = state_ / "data-root.json";
    // The version texts end up in the JSON status file as well as in the script, so they carry
    // quotes and a backslash that need escaping in both.
    p_.source_version = "v1.0.0'; touch pwned; echo '";
    p_.target_version = "v2.0.0 ‘beta’ \"x\" \\ $(touch pwned)";
    p_.target_channel = "stable";
    // The parent stands before its child, so each folder can be made inside one that is already
    // there.
    p_.folders = {"_ours", "_ours/Config"};
    p_.files = {"_ours/Config/launcher_config.json", "it's $(touch pwned).txt", "line\nbreak \\ \"q\".txt",
                "tarvo-launcher", "version.txt"};
    // With a process that has already ended, the wait is over at once. The tests about waiting put
    // another id here.
    p_.launcher_pid = ended_pid();
    // 20 attempts 100 ms apart allow about 2 s, which must stay longer than the one-second sleep
    // in WaitsUntilTheLauncherHasEnded.
    p_.wait_attempts = 20;
    p_.wait_interval_ms = 100;
    p_.copy_attempts = 2;
    p_.copy_interval_ms = 50;
  }

  // A process id that belonged to a process now gone.
  static std::int64_t ended_pid() {
    auto child = platform::start_process({"/bin/true", {}, "", std::nullopt, false, platform::ChildStdio::null_all});
    const std::int64_t pid = child->pid();
    // Waiting also collects the child. Without it the id would still belong to a zombie process
    // when the helper looks at it.
    child->wait();
    return pid;
  }

  test_support::RunResult run_helper() {
    // The script is written from p_ as it is at this moment, so a change to p_ after this call has
    // no effect on the run.
    const launcher::UpdateHelperCommand command = launcher::write_update_helper(base_, p_);
    EXPECT_EQ(command.program, "/bin/sh");
    EXPECT_EQ(command.script, base_ / "updater.sh");
    test_support::RunOptions o;
    o.working_directory = install_;
    o.timeout = std::chrono::milliseconds(30000);
    return test_support::run_program(command.program, command.args, o);
  }

  runtime::Json status() const {
    const std::string bytes = read_file(state_ / "update-status.json");
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << "the status file starts with a byte-order mark";
    // The parser gets the text behind the three bytes of the byte-order mark. A file shorter than
    // that makes substr throw, which GoogleTest reports as a failure of the test.
    return runtime::parse_json_text(bytes.substr(3));
  }

  // The restarted stand-in writes its folder and a line end; the file
  // exists before the line is in it.
  bool wait_for_marker() const {
    const std::string text = test_support::read_file_when_line_complete(marker_, std::chrono::seconds(10));
    return !text.empty() && text.back() == '\n';
  }

  void expect_no_injection() const {
    // The whole temporary folder is searched, since an injected command could have run in the
    // install folder, beside the script or in any other place below it.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
    }
  }

  TempDir dir_;
  fs::path base_, source_, install_, state_, marker_;
  UpdateHelperParameters p_;
};

TEST_F(ShHelperTest, CopiesRestartsAndRecordsSuccess) {
  const auto result = run_helper();
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(install_ / "version.txt"), "v2.0.0\n");
  EXPECT_EQ(read_file(install_ / "_ours/Config/launcher_config.json"), "{\"new\": true}\n");
  EXPECT_EQ(read_file(install_ / "it's $(touch pwned).txt"), "odd name\n");
  EXPECT_EQ(read_file(install_ / "line\nbreak \\ \"q\".txt"), "odd name\n");
  ASSERT_TRUE(wait_for_marker());
  EXPECT_EQ(read_file(marker_), install_.string() + "\n") << "the restarted launcher runs in the install folder";

  const runtime::Json s = status();
  std::vector<std::string> keys;
  for (const auto& [key, value] : s.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"timestamp", "status", "phase", "message", "source_version", "target_version"}));
  EXPECT_EQ(s["status"], "success");
  EXPECT_EQ(s["phase"], "completed");
  EXPECT_EQ(s["message"], "Aktualizace byla dokoncena a aplikace byla znovu spustena.");
  EXPECT_EQ(s["source_version"], p_.source_version);
  EXPECT_EQ(s["target_version"], p_.target_version);
  EXPECT_THAT(s["timestamp"].get<std::string>(),
              test_support::MatchesStdRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));

  const std::string log = read_file(state_ / "update-helper.log");
  const auto at = [&](const std::string& line) { return log.find("] [update_helper] " + line); };
  ASSERT_NE(at("Starting file copy."), std::string::npos) << log;
  EXPECT_LT(at("Starting file copy."), at("File copy finished. Launching updated app."));
  EXPECT_LT(at("File copy finished. Launching updated app."), at("Updated launcher started with PID "));
  EXPECT_TRUE(fs::exists(state_ / "data-root.json")) << "only a legacy target drops the data-root pointer";
  expect_no_injection();
}

TEST_F(ShHelperTest, AnUpdateWithNothingToCopyStillRestarts) {
  p_.folders.clear();
  p_.files.clear();
  // With an empty file list the helper leaves the installed text "old launcher" in place, which
  // cannot write the marker. The test therefore puts the new script there itself.
  fs::copy_file(source_ / "tarvo-launcher", install_ / "tarvo-launcher", fs::copy_options::overwrite_existing);
  const auto result = run_helper();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(install_ / "version.txt"), "v1.0.0\n");
  EXPECT_EQ(status()["status"], "success");
  EXPECT_TRUE(wait_for_marker());
}

TEST_F(ShHelperTest, ReplacesFilesWithoutWritingIntoThem) {
  // A hard link shares the old file: writing into it would change the other name too.
  fs::create_hard_link(install_ / "version.txt", base_ / "other-name-of-old-version.txt");
  ASSERT_EQ(run_helper().exit_code, 0);
  EXPECT_EQ(read_file(install_ / "version.txt"), "v2.0.0\n");
  // The other name still reads v1.0.0, so version.txt now points to a different file that took
  // over the name.
  EXPECT_EQ(read_file(base_ / "other-name-of-old-version.txt"), "v1.0.0\n");
  for (const auto& entry : fs::recursive_directory_iterator(install_)) {
    EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".tarvo-update."))) << "no side file is left";
  }
}

TEST_F(ShHelperTest, WaitsUntilTheLauncherHasEnded) {
  // Not reaped until the helper is done: an ended launcher whose parent has
  // not collected it yet must count as gone.
  auto launcher =
      platform::start_process({"/bin/sleep", {"1"}, "", std::nullopt, false, platform::ChildStdio::null_all});
  p_.launcher_pid = launcher->pid();
  const auto started = std::chrono::steady_clock::now();
  const auto result = run_helper();
  const auto took = std::chrono::steady_clock::now() - started;
  launcher->wait();
  EXPECT_EQ(result.exit_code, 0) << read_file(state_ / "update-helper.log");
  // The sleep lasts one second but begins shortly before the clock is read, so the measured time
  // may fall a little below 1000 ms. The limit of 900 ms leaves room for that.
  EXPECT_GE(took, std::chrono::milliseconds(900)) << "nothing may be copied while the launcher runs";
  EXPECT_EQ(status()["status"], "success");
}

TEST_F(ShHelperTest, ALauncherThatNeverEndsCancelsTheUpdate) {
  // The test's own process is certain to be alive for the whole run. Three attempts 100 ms apart
  // keep the wait short.
  p_.launcher_pid = ::getpid();
  p_.wait_attempts = 3;
  const auto result = run_helper();
  EXPECT_EQ(result.exit_code, 1);
  const runtime::Json s = status();
  EXPECT_EQ(s["status"], "error");
  EXPECT_EQ(s["phase"], "failed");
  EXPECT_EQ(s["message"], "Launcher EXE zůstalo zamčené. Update byl z bezpečnostních důvodů zrušen.");
  EXPECT_EQ(read_file(install_ / "version.txt"), "v1.0.0\n") << "nothing has been copied";
  EXPECT_THAT(read_file(state_ / "update-helper.log"),
              HasSubstr("[update_helper] ERROR: Launcher EXE zůstalo zamčené."));
  EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(ShHelperTest, ACopyThatKeepsFailingStopsBeforeTheRestart) {
  fs::remove(install_ / "version.txt");
  fs::create_directories(install_ / "version.txt");  // a folder where the file belongs
  // version.txt is the last name in p_.files, so the other files have been copied by the time its
  // copy fails. The check of launcher_config.json below relies on that order.
  const auto result = run_helper();
  EXPECT_EQ(result.exit_code, 1);
  const runtime::Json s = status();
  EXPECT_EQ(s["status"], "error");
  EXPECT_EQ(s["message"],
            "Nepodarilo se zkopirovat soubor do '" + (install_ / "version.txt").string() + "': cil je slozka");
  EXPECT_EQ(read_file(install_ / "_ours/Config/launcher_config.json"), "{\"new\": true}\n")
      << "what was copied before the failure stays";
  // A start that must not happen cannot be waited for, so a launcher started by mistake gets 300
  // ms to write its marker before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(marker_)) << "the launcher is not started after a failure";
}

TEST_F(ShHelperTest, ALegacyTargetDropsTheDataRootPointerAfterCopying) {
  // The channel is the one value that differs from the successful run above, where the pointer
  // file stays.
  p_.target_channel = "legacy";
  ASSERT_EQ(run_helper().exit_code, 0);
  EXPECT_FALSE(fs::exists(state_ / "data-root.json"));
  const std::string log = read_file(state_ / "update-helper.log");
  EXPECT_LT(log.find("File copy finished."),
            log.find("Legacy target detected. Removing data-root.json before restart."));
}

TEST_F(ShHelperTest, AnExecutableThatCannotStartIsReportedAsFailure) {
  // The new launcher can still be read, so copying it works. It has no execute permission, so the
  // failure shows only at the restart.
  fs::permissions(source_ / "tarvo-launcher", fs::perms::owner_read | fs::perms::owner_write);
  const auto result = run_helper();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(status()["status"], "error");
  EXPECT_EQ(status()["message"], "Aktualizovanou aplikaci se nepodarilo spustit.");
}

}  // namespace

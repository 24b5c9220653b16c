// The Windows implementation of the platform layer, run for real (under Wine
// on the build machine): child processes, data protection, shared appends,
// the executable's path, the device identity and the desktop calls.
//
// The suite Win32RealWindowsOnly holds what Wine does not do the way Windows
// does; scripts/test-wine.sh leaves it out, and on a Windows machine the
// program runs it with the rest.

#include "platform/captured_run.h"
#include "platform/desktop.h"
#include "platform/device_identity.h"
#include "platform/file_append.h"
#include "platform/file_durability.h"
#include "platform/platform.h"
#include "platform/secret_store.h"
#include "platform/win32/win32_text.h"
#include "test_child_protocol.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The platform layer speaks UTF-8 while Windows paths are wide, so text passes through widen here
// and through narrow in path_text. Building the path straight from the narrow string would read
// its bytes in the active code page and spoil names such as "dítě.exe".
fs::path utf8_path(const std::string& text) {
  return fs::path(platform::win32::widen(text));
}
std::string path_text(const fs::path& path) {
  return platform::win32::narrow(path.wstring());
}

// The child is looked up beside the test program itself, not in the current folder, so the tests
// can be started from anywhere as long as the two executables lie together.
fs::path child_program() {
  return utf8_path(platform::executable_path()).parent_path() / L"win32_test_child.exe";
}

// A fresh folder of this test, removed at its end.
class TempFolder {
 public:
  // The process id in the name keeps two test runs at the same time apart. Leftovers under the
  // same name are removed first, so two objects with one name in one process would wipe each
  // other's files.
  explicit TempFolder(const std::wstring& name) {
    path_ = fs::temp_directory_path() / (name + L"-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    // The overload with an error code does not throw for a folder that cannot be removed, for
    // example because a file in it is still open. An exception leaving a destructor would end the
    // whole program.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Declared ahead of its body because ProcessLiveness uses it earlier. The default limit stands
// here alone, since C++ does not let the definition repeat it.
template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

struct ChildAnswer {
  std::string output;
  int status = -1;
};

// Starts the child, collects what it writes and waits for its end. Output and error arrive merged
// in one string; tests that need them apart use run_captured.
ChildAnswer run_child(const std::vector<std::string>& args, bool hide_window = false,
                      std::optional<platform::Environment> environment = std::nullopt,
                      const fs::path& program = child_program()) {
  platform::ProcessLaunch process_launch;
  process_launch.program = path_text(program);
  process_launch.args = args;
  process_launch.hide_window = hide_window;
  process_launch.environment = std::move(environment);
  // With the null device as its input a child that reads gets an end of file at once and cannot
  // wait for a keyboard. The "stdin" test relies on this choice too.
  process_launch.stdio = platform::ChildStdio::null_input_merged_output_pipe;
  auto child = platform::start_process(process_launch);
  ChildAnswer answer;
  // The pipe is read until read_output gives 0, and the wait comes after that. Waiting first could
  // hang: a child with more output than the pipe holds blocks in its write and never exits.
  char buffer[4096];
  while (const std::size_t n = child->read_output(buffer, sizeof buffer)) answer.output.append(buffer, n);
  answer.status = child->wait();
  return answer;
}

// Reads the answer to the "args" command: a decimal count, then one hexadecimal line per argument.
// An empty argument is an empty line, so {"", "", ""} comes back as "3" and three blank lines,
// which lines_of keeps. No output at all gives "<no answer>", which equals none of the expected
// lists.
std::vector<std::string> decoded_arguments(const std::string& output) {
  const std::vector<std::string> lines = win32_test::lines_of(output);
  if (lines.empty()) return {"<no answer>"};
  std::vector<std::string> args;
  for (std::size_t i = 1; i < lines.size(); ++i) args.push_back(win32_test::from_hex(lines[i]));
  // The count shows an argument lost at the end. The check is not fatal, so the caller still gets
  // the list and can print the difference.
  EXPECT_EQ(lines[0], std::to_string(args.size()));
  return args;
}

// Every awkward thing a Windows command line has to carry.
const std::vector<std::vector<std::string>> ARGUMENT_CASES = {
    {"plain"},
    {"a b", "q\"x", ""},
    {"", "", ""},
    {"trailing\\", "C:\\Program Files\\x\\", "two\\\\"},
    {"\\\"", "a\\\\\"b", "\\\\\\\"quoted\\\\\""},
    {"\"", "\"\"", " \" "},
    {"tab\there", "new\nline", "vertical\vtab", "  spaces  "},
    {"žluťoučký kůň úpěl ďábelské ódy", "日本語", "emoji 🚀"},
    {"%PATH%", "^&|<>()", "!x!", "*?", "'single'"},
    {"a=b", "--flag=\"v a l\"", "/c", "-"},
};

// --- child processes ---------------------------------------------------------

TEST(Win32Process, EveryArgumentArrivesExactlyAsGiven) {
  for (const auto& args : ARGUMENT_CASES) {
    // The first word picks what the child does and is not echoed, so the answer is compared with
    // args and not with command.
    std::vector<std::string> command{"args"};
    command.insert(command.end(), args.begin(), args.end());
    const ChildAnswer answer = run_child(command);
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(decoded_arguments(answer.output), args) << "raw answer: " << answer.output;
  }
}

// Sends the same cases through run_captured, so that both ways of starting a program are held to
// one table. The 20 seconds merely keep a hanging child from stopping the suite.
TEST(Win32Process, CapturedRunHandsOverTheSameArguments) {
  for (const auto& args : ARGUMENT_CASES) {
    platform::ProcessLaunch process_launch;
    process_launch.program = path_text(child_program());
    process_launch.args = {"args"};
    process_launch.args.insert(process_launch.args.end(), args.begin(), args.end());
    const platform::CapturedRun run = platform::run_captured(process_launch, 20s);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(decoded_arguments(run.output), args) << "raw answer: " << run.output;
  }
}

TEST(Win32Process, ProgramInAFolderWithBlanksAndNonAsciiLetters) {
  TempFolder folder(L"tarvo prog");
  const fs::path inner = folder.path() / utf8_path("Složka s mezerou ěšč");
  fs::create_directories(inner);
  const fs::path copy = inner / utf8_path("dítě.exe");
  // Copying the child puts the blanks and the non-ASCII letters into the path of the program
  // itself. The argument "x y" then shows that a blank in that path does not shift where the
  // arguments begin.
  fs::copy_file(child_program(), copy);
  const ChildAnswer answer = run_child({"args", "x y"}, false, std::nullopt, copy);
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(decoded_arguments(answer.output), std::vector<std::string>{"x y"});
}

TEST(Win32Process, MergedPipeCarriesOutputAndErrorAndTheExitStatus) {
  // Windows exit codes have 32 bits. The value 4242 would come back as 146 if only its low eight
  // bits were kept, and 255 would turn into -1 if they were read as signed.
  for (const int code : {0, 7, 255, 4242}) {
    const ChildAnswer answer = run_child({"streams", std::to_string(code)});
    EXPECT_EQ(answer.status, code);
    const std::size_t out = answer.output.find("to-output");
    const std::size_t err = answer.output.find("to-error");
    EXPECT_NE(out, std::string::npos) << answer.output;
    EXPECT_NE(err, std::string::npos) << answer.output;
    // The order can be checked because both streams end in one pipe, where the bytes stand in the
    // order in which they were written.
    EXPECT_LT(out, err) << answer.output;
  }
}

// The pipe carries the output alone; the error stream is this process's own
// (a file here), which the child gets without it being inheritable.
TEST(Win32Process, OutputPipeLeavesTheErrorStreamToTheCaller) {
  TempFolder folder(L"output-pipe");
  const fs::path errors = folder.path() / L"errors.txt";
  HANDLE file = CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE own_error = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, file);
  platform::ProcessLaunch process_launch;
  process_launch.program = path_text(child_program());
  process_launch.args = {"streams", "3"};
  process_launch.stdio = platform::ChildStdio::null_input_output_pipe;
  std::string output;
  int status = -1;
  try {
    auto child = platform::start_process(process_launch);
    char buffer[256];
    while (const std::size_t n = child->read_output(buffer, sizeof buffer)) output.append(buffer, n);
    status = child->wait();
  } catch (...) {
    SetStdHandle(STD_ERROR_HANDLE, own_error);
    CloseHandle(file);
    throw;
  }
  SetStdHandle(STD_ERROR_HANDLE, own_error);
  CloseHandle(file);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(win32_test::lines_of(output), std::vector<std::string>{"to-output"});
  std::ifstream in(errors, std::ios::binary);
  const std::string caller_saw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(win32_test::lines_of(caller_saw), std::vector<std::string>{"to-error"});
}

// A timed wait gives nothing while the child runs and leaves it running; once
// it ended, its status, as often as asked.
TEST(Win32Process, TimedWaitGivesTheStatusOnceTheChildEnded) {
  platform::ProcessLaunch process_launch;
  process_launch.program = path_text(child_program());
  process_launch.args = {"sleep", "60000"};
  process_launch.stdio = platform::ChildStdio::null_all;
  auto running = platform::start_process(process_launch);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(running->wait_for(150ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 140ms);  // the system's tick
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(running->pid()));
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(TerminateProcess(process, 77));
  CloseHandle(process);
  EXPECT_EQ(running->wait_for(10s), 77);
  EXPECT_EQ(running->wait(), 77);

  process_launch.args = {"streams", "7"};
  auto ending = platform::start_process(process_launch);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ending->wait_for(60s), 7);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(ending->wait_for(0ms), 7);
  EXPECT_EQ(ending->wait(), 7);
}

TEST(Win32Process, CapturedRunKeepsTheStreamsApartAndEndsAProgramAtItsLimit) {
  platform::ProcessLaunch process_launch;
  process_launch.program = path_text(child_program());
  process_launch.args = {"streams", "3"};
  const platform::CapturedRun run = platform::run_captured(process_launch, 20s);
  EXPECT_EQ(run.exit_code, 3);
  // Comparing whole lists proves more than a search would: text of the other stream, or an extra
  // line, fails the test as well.
  EXPECT_EQ(win32_test::lines_of(run.output), std::vector<std::string>{"to-output"});
  EXPECT_EQ(win32_test::lines_of(run.error), std::vector<std::string>{"to-error"});

  // The child would sleep 60 seconds and the limit is half a second. The bound of 15 seconds
  // leaves room for a slow machine, yet a call that waited for the child's own end could not meet
  // it.
  process_launch.args = {"sleep", "60000"};
  const auto started = std::chrono::steady_clock::now();
  const platform::CapturedRun slow = platform::run_captured(process_launch, 500ms);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST(Win32Process, StartFailureNamesTheProgram) {
  platform::ProcessLaunch process_launch;
  process_launch.program = "C:\\no such folder\\missing.exe";
  // Caught by hand because the message is examined too: it has to tell the user which program
  // could not be started.
  try {
    platform::start_process(process_launch);
    FAIL() << "a missing program started";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("missing.exe"), std::string::npos) << error.what();
  }
}

// The system's programs are started by their full path (a bare name is looked
// up in the current folder only): the folder is the system's and holds them.
TEST(Win32Process, SystemProgramsFolderHoldsTheProgramsStartedFromIt) {
  const fs::path folder = utf8_path(platform::system_programs_folder());
  wchar_t windows_folder[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows_folder, MAX_PATH), 0u);
  EXPECT_TRUE(folder.is_absolute()) << path_text(folder);
  EXPECT_EQ(folder.parent_path(), fs::path(windows_folder));
  EXPECT_TRUE(fs::is_regular_file(folder / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe"));

  platform::ProcessLaunch process_launch;
  process_launch.program = path_text(folder / L"cmd.exe");
  process_launch.args = {"/c", "exit 7"};
  process_launch.stdio = platform::ChildStdio::null_all;
  EXPECT_EQ(platform::start_process(process_launch)->wait(), 7);
}

TEST(Win32Process, HiddenStartAsksForNoWindow) {
  // The child reports three lines about its startup data. The first two are compared; the third
  // counts only towards the size, which is asserted before any indexing.
  const auto hidden = win32_test::lines_of(run_child({"startup"}, true).output);
  ASSERT_EQ(hidden.size(), 3u);
  EXPECT_EQ(hidden[0], "1");                      // STARTF_USESHOWWINDOW
  EXPECT_EQ(hidden[1], std::to_string(SW_HIDE));  // with the hidden mode
  const auto shown = win32_test::lines_of(run_child({"startup"}, false).output);
  ASSERT_EQ(shown.size(), 3u);
  // The show mode has a meaning only while the flag is set, so with the flag at 0 the second line
  // is not compared.
  EXPECT_EQ(shown[0], "0");
  // The startup data a child can read does not contain the creation flags, so this half of the
  // hidden start is checked on the parent's side.
  EXPECT_EQ(platform::hidden_start_creation_flags(), static_cast<std::uint32_t>(CREATE_NO_WINDOW));
}

TEST(Win32Process, EnvironmentWithNonAsciiValuesReachesTheChild) {
  // The equals sign inside the value matters: an environment entry is one "name=value" text, and
  // it must be split at the sign after the name, not at a later one.
  const std::string value = "Příliš žluťoučký kůň 日本 \"q\" =x";
  platform::Environment env = platform::environment();
  env.emplace_back("TARVO_TEST_VALUE", value);
  const auto lines = win32_test::lines_of(run_child({"env", "TARVO_TEST_VALUE"}, false, env).output);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(win32_test::from_hex(lines[0]), value);

  // Removes the pair appended above and runs again. The answer "absent" shows that the value came
  // from the environment handed over; the child sends this word plain, not in hexadecimal.
  env.pop_back();
  EXPECT_EQ(win32_test::lines_of(run_child({"env", "TARVO_TEST_VALUE"}, false, env).output),
            std::vector<std::string>{"absent"});
}

TEST(Win32Process, OwnEnvironmentRoundTripsNonAsciiText) {
  platform::set_env("TARVO_TEST_OWN", "čeština ✓");
  EXPECT_EQ(platform::get_env("TARVO_TEST_OWN"), std::optional<std::string>("čeština ✓"));
  // Empty and unset are two different states and must stay so. The C runtime's _putenv_s, for one,
  // removes a variable that is given an empty value.
  platform::set_env("TARVO_TEST_OWN", "");
  EXPECT_EQ(platform::get_env("TARVO_TEST_OWN"), std::optional<std::string>(""));
  platform::unset_env("TARVO_TEST_OWN");
  EXPECT_EQ(platform::get_env("TARVO_TEST_OWN"), std::nullopt);
}

// Libraries read the C runtime's copy of the environment (getenv), which
// SetEnvironmentVariableW alone leaves as it was at the start.
TEST(Win32Process, OwnEnvironmentReachesTheCRuntimesCopy) {
  platform::set_env("TARVO_TEST_CRT", "C:\\Users\\Dvořák\\AppData");
  const char* narrow = std::getenv("TARVO_TEST_CRT");
  ASSERT_NE(narrow, nullptr);
  const wchar_t* wide = _wgetenv(L"TARVO_TEST_CRT");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::wstring(wide), L"C:\\Users\\Dvo\u0159\u00e1k\\AppData");
  platform::unset_env("TARVO_TEST_CRT");
  EXPECT_EQ(std::getenv("TARVO_TEST_CRT"), nullptr);
  EXPECT_EQ(_wgetenv(L"TARVO_TEST_CRT"), nullptr);
  EXPECT_EQ(platform::get_env("TARVO_TEST_CRT"), std::nullopt);
  // An empty value stays a value for the system's copy, which children get.
  platform::set_env("TARVO_TEST_CRT", "");
  EXPECT_EQ(platform::get_env("TARVO_TEST_CRT"), std::optional<std::string>(""));
  platform::unset_env("TARVO_TEST_CRT");
}

TEST(Win32Process, StandardInputOfTheNullDeviceCountsAsPresent) {
  // run_child connects the null device as input, and the child must still answer "1" for it.
  EXPECT_EQ(win32_test::lines_of(run_child({"stdin"}).output), std::vector<std::string>{"1"});
}

// --- stop requests from a console ----------------------------------------------
// (The requests of a parent: tests/unit/platform/stop_request_test.cpp.)

// Ctrl+Break in the console a task was started from (by hand, from cmd)
// reaches its listener as a stop request. The child shares the test's
// console in a process group of its own, so the key reaches nobody else;
// its answers go to a file. (Wine refuses the key's event for its consoles:
// GenerateConsoleCtrlEvent fails with ERROR_INVALID_ACCESS.)
TEST(Win32RealWindowsOnly, CtrlBreakInTheConsoleReachesTheListener) {
  // A console of the test's own when it has none (started without one);
  // the standard handles stay where the test's output goes.
  const HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                           GetStdHandle(STD_ERROR_HANDLE)};
  const bool own_console = AllocConsole() != FALSE;
  if (own_console) {
    SetStdHandle(STD_INPUT_HANDLE, saved[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved[2]);
  }
  TempFolder folder(L"tarvo ctrl break");
  const fs::path answers = folder.path() / L"answers.txt";
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE file = CreateFileW(answers.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                            CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  startup.hStdError = file;
  const std::wstring program = (child_program().parent_path() / L"stop_request_child.exe").wstring();
  std::wstring command = L"\"" + program + L"\" listen 1 0";
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                                      nullptr, nullptr, &startup, &info);
  CloseHandle(file);
  ASSERT_TRUE(started) << GetLastError();
  auto answer = [&] {
    std::ifstream in(answers, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const bool listening = wait_for([&] { return answer().find("listening") != std::string::npos; });
  const BOOL sent = listening && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, info.dwProcessId);
  const DWORD send_error = GetLastError();
  if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
  DWORD status = 1;
  GetExitCodeProcess(info.hProcess, &status);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  if (own_console) FreeConsole();
  ASSERT_TRUE(listening) << answer();
  EXPECT_TRUE(sent) << send_error;
  EXPECT_EQ(status, 0u) << answer();
  EXPECT_NE(answer().find("stop 1"), std::string::npos) << answer();
}

// --- the executable's own path --------------------------------------------------

TEST(Win32System, ExecutablePathInNonAsciiFolders) {
  TempFolder folder(L"tarvo-exe");
  const fs::path inner = folder.path() / utf8_path("Dokumenty ěščřžýáíé") / utf8_path("日本 🚀");
  fs::create_directories(inner);
  const fs::path copy = inner / utf8_path("spouštěč.exe");
  fs::copy_file(child_program(), copy);
  const ChildAnswer answer = run_child({"exe-path"}, false, std::nullopt, copy);
  const auto lines = win32_test::lines_of(answer.output);
  ASSERT_EQ(lines.size(), 1u) << answer.output;
  const fs::path reported = utf8_path(win32_test::from_hex(lines[0]));
  EXPECT_TRUE(reported.is_absolute()) << path_text(reported);
  // rfind with position 0 looks at the start of the text alone: it gives 0 when the path begins
  // with the prefix and npos otherwise.
  EXPECT_NE(path_text(reported).rfind("\\\\?\\", 0), 0u) << "long-path prefix left in " << path_text(reported);
  // The names made by this test must come back letter for letter, so they are compared one level
  // at a time. The folders above may be spelled in another way, such as a short name, so the whole
  // path is compared as a file by fs::equivalent.
  EXPECT_EQ(reported.filename(), copy.filename());
  EXPECT_EQ(reported.parent_path().filename(), copy.parent_path().filename());
  EXPECT_EQ(reported.parent_path().parent_path().filename(), copy.parent_path().parent_path().filename());
  EXPECT_TRUE(fs::equivalent(reported, copy)) << path_text(reported);
}

TEST(Win32System, ClockPartsOfAKnownMoment) {
  // 2024-02-29 12:34:56 UTC.
  const std::tm utc = platform::utc_time(1709210096);
  // A tm counts years from 1900 and months from 0, so 2024 is 124 and February is 1. The leap day
  // also shows that the calendar is computed correctly.
  EXPECT_EQ(utc.tm_year, 124);
  EXPECT_EQ(utc.tm_mon, 1);
  EXPECT_EQ(utc.tm_mday, 29);
  EXPECT_EQ(utc.tm_hour, 12);
  EXPECT_EQ(utc.tm_min, 34);
  EXPECT_EQ(utc.tm_sec, 56);
  // The machine's zone is unknown, so just the parts that no zone changes are checked. At +05:45,
  // for example, 12:34 becomes 18:19, and both 34 and 19 leave 4 when divided by 15.
  const std::tm local = platform::local_time(1709210096);
  EXPECT_EQ(local.tm_sec, 56);
  EXPECT_EQ(local.tm_min % 15, 34 % 15);  // zones differ by whole quarter hours
}

// --- data protection -------------------------------------------------------------

TEST(Win32SecretStore, ProtectedValuesOpenAgainUnchanged) {
  EXPECT_EQ(platform::secret_protection_scheme(), "dpapi");
  // The values cover plain text, UTF-8, zero bytes and a large size. The third needs its explicit
  // length of 4, because the string would otherwise end at the first zero byte.
  for (const std::string& plain :
       {std::string("heslo"), std::string("žluťoučký kůň 🚀"), std::string("a\0b\0", 4), std::string(100000, 'x')}) {
    const std::string sealed = platform::protect_for_current_user(plain);
    EXPECT_EQ(sealed.find(plain), std::string::npos);
    EXPECT_EQ(platform::unprotect_for_current_user(sealed), std::optional<std::string>(plain));
  }
}

TEST(Win32SecretStore, DamagedValuesOpenAsNothing) {
  const std::string sealed = platform::protect_for_current_user("tajemství");
  // The offsets below depend on this length: with fewer than 20 bytes, size() - 20 would wrap
  // round to a huge index.
  ASSERT_GT(sealed.size(), 64u);
  EXPECT_EQ(platform::unprotect_for_current_user(""), std::nullopt);
  EXPECT_EQ(platform::unprotect_for_current_user(sealed.substr(0, sealed.size() / 2)), std::nullopt);
  EXPECT_EQ(platform::unprotect_for_current_user("not sealed at all"), std::nullopt);
  // A flipped bit in the check value at the end.
  for (const std::size_t at : {sealed.size() - 1, sealed.size() - 20}) {
    std::string damaged = sealed;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    EXPECT_EQ(platform::unprotect_for_current_user(damaged), std::nullopt) << "flipped byte " << at;
  }
}

// Windows checks the whole sealed value; Wine 8 leaves parts of it unchecked
// (a flipped byte in the middle of the value still opened there).
TEST(Win32RealWindowsOnly, AFlippedByteAnywhereInASealedValueOpensAsNothing) {
  const std::string sealed = platform::protect_for_current_user("tajemství");
  // Each round starts from a fresh copy, so exactly one bit differs from the sealed value and a
  // failure names the byte responsible.
  for (std::size_t at = 0; at < sealed.size(); ++at) {
    std::string damaged = sealed;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    EXPECT_EQ(platform::unprotect_for_current_user(damaged), std::nullopt)
        << "flipped byte " << at << " of " << sealed.size();
  }
}

// --- appends of several processes ----------------------------------------------------

// Windows places every write of an append-only handle at the end at the moment
// of the write; Wine 8 does not across processes (a line of one process was
// overwritten by the other's there).
TEST(Win32RealWindowsOnly, TwoProcessesAppendingTenThousandLinesEachLoseAndTearNoLine) {
  TempFolder folder(L"tarvo-append");
  const fs::path log = folder.path() / utf8_path("společný log.txt");
  constexpr int COUNT = 10000;
  platform::ProcessLaunch process_launch;
  process_launch.program = path_text(child_program());
  // The result is the log file and the exit status, so no pipe is needed that somebody would have
  // to empty while the two children run.
  process_launch.stdio = platform::ChildStdio::null_all;
  process_launch.args = {"append", path_text(log), "first", std::to_string(COUNT)};
  auto first = platform::start_process(process_launch);
  process_launch.args = {"append", path_text(log), "second", std::to_string(COUNT)};
  auto second = platform::start_process(process_launch);
  // Both children are already running here, so the order of the waits does not matter. Both must
  // have ended before the file is read, or lines would be missing from the count.
  ASSERT_EQ(first->wait(), 0);
  ASSERT_EQ(second->wait(), 0);

  std::ifstream in(log, std::ios::binary);
  // The extra parentheses round the first iterator are needed: without them the compiler would
  // take the line for the declaration of a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Holds for each process the number its next line must carry. The lines of the two may mix
  // freely, but those of one process have to stay in order.
  std::map<std::string, int> next{{"first", 0}, {"second", 0}};
  std::size_t start = 0;
  int lines = 0;
  int switches = 0;
  std::string previous_tag;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "last line without its end";
    const std::string line = text.substr(start, end - start);
    std::istringstream fields(line);
    std::string tag, padding, rest;
    int number = -1;
    // A whole line has three fields, so rest stays empty. It catches two lines that ran together,
    // and number keeps its -1 or becomes 0 when no number can be read.
    fields >> tag >> number >> padding >> rest;
    // The tag is looked up with count before next[tag] is used, because the index operator would
    // add an unknown tag to the map.
    ASSERT_EQ(next.count(tag), 1u) << "torn line " << lines << " of " << line.size()
                                   << " bytes: " << win32_test::to_hex(line.substr(0, 40));
    // Each process numbers its lines from 0, so a lost, doubled or reordered line shows at the
    // first number that does not fit.
    ASSERT_EQ(number, next[tag]) << "line " << lines << ": " << line;
    // The padding letter follows from the tag, so bytes of the other process are noticed: 'f' is
    // 102, which leaves 24 and gives 'y'; 's' is 115, which leaves 11 and gives 'l'.
    ASSERT_EQ(padding, std::string(120, static_cast<char>('a' + (tag[0] % 26)))) << "line " << lines;
    ASSERT_TRUE(rest.empty()) << "line " << lines << ": " << line;
    ++next[tag];
    // Counts how often the writer changes from one line to the next. One process finishing before
    // the other begins gives exactly one change, so more than one proves that they overlapped.
    if (!previous_tag.empty() && tag != previous_tag) ++switches;
    previous_tag = tag;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 2 * COUNT);
  EXPECT_EQ(next["first"], COUNT);
  EXPECT_EQ(next["second"], COUNT);
  // Without this the test would not show anything: the two wrote at the same time.
  EXPECT_GT(switches, 1) << "the two processes never wrote at the same time";
}

TEST(Win32FileAppend, MissingFolderIsToldApart) {
  TempFolder folder(L"tarvo-append-missing");
  EXPECT_EQ(platform::append_to_file(path_text(folder.path() / utf8_path("není") / L"log.txt"), "x\n"),
            platform::AppendResult::folder_missing);
  // Here the path exists but is itself a folder, which has to be reported as a plain failure and
  // not as a missing folder. In the last case the file does not exist yet and the append creates
  // it.
  EXPECT_EQ(platform::append_to_file(path_text(folder.path()), "x\n"), platform::AppendResult::failed);
  EXPECT_EQ(platform::append_to_file(path_text(folder.path() / L"ok.txt"), "x\n"), platform::AppendResult::ok);
}

// --- file durability ---------------------------------------------------------------------

// Side file made exclusively, written, flushed, closed, then put in the target's place.
std::error_code write_by_replacing(const fs::path& target, const fs::path& side, const std::string& bytes) {
  // Stops at the first step that fails and returns its error; an empty code means success. The
  // side file is not removed on failure, so that is left to the caller.
  std::error_code ec;
  auto file = platform::create_new_file(path_text(side), std::nullopt, ec);
  if (!file) return ec;
  if ((ec = file->write(bytes))) return ec;
  // The bytes go to disk before the rename, or a power cut could leave the target's name on a file
  // without its content. The handle is closed before the rename because Windows can refuse to move
  // a file that is still open.
  if ((ec = file->flush_to_disk())) return ec;
  if ((ec = file->close())) return ec;
  return platform::replace_file(path_text(side), path_text(target));
}

std::string read_shared(const fs::path& path) {
  // Every sharing mode: a reader must not be the reason a replacement fails.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The marker text differs from both file contents, so a moment without a target counts as a
  // partial read in the test below.
  if (file == INVALID_HANDLE_VALUE) return "<no file>";
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

TEST(Win32FileDurability, ReaderSeesTheOldOrTheNewFileNeverAMixture) {
  TempFolder folder(L"tarvo-replace");
  const fs::path target = folder.path() / utf8_path("nastavení.json");
  const std::string old_bytes(256 * 1024, 'o');
  const std::string new_bytes(300 * 1024, 'n');
  ASSERT_FALSE(write_by_replacing(target, folder.path() / L"side-0", old_bytes));

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, partial{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = read_shared(target);
      if (seen != old_bytes && seen != new_bytes) ++partial;
      ++reads;
    }
  });
  // A replacement may be refused while the reader holds the target (it is
  // retried briefly, then reported); the target then keeps the last whole
  // file. How many are refused depends on how the reader and the writer are
  // scheduled (a loaded machine holds the reader longer between its reads),
  // so the count is no measure; the reason of each refusal and a replacement
  // once the reader is gone are.
  int failures = 0, replaced = 0;
  const std::string* last_written = &old_bytes;
  std::string other_reasons;
  for (int i = 1; i <= 60; ++i) {
    const fs::path side = folder.path() / (L"side-" + std::to_wstring(i));
    const std::string& bytes = i % 2 ? new_bytes : old_bytes;
    if (const std::error_code ec = write_by_replacing(target, side, bytes)) {
      ++failures;
      if (ec.value() != ERROR_ACCESS_DENIED && ec.value() != ERROR_SHARING_VIOLATION) {
        other_reasons += ec.message() + "; ";
      }
      fs::remove(side);
    } else {
      ++replaced;
      last_written = &bytes;
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(partial, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 10);
  EXPECT_EQ(other_reasons, "") << "refusals other than a held target";
  EXPECT_GT(replaced, 0) << failures << " of 60 refused";
  EXPECT_EQ(read_shared(target), *last_written);
  // Without a reader nothing holds the target: every replacement goes through.
  for (int i = 61; i <= 64; ++i) {
    const std::string bytes(1000 + i, 'x');
    EXPECT_FALSE(write_by_replacing(target, folder.path() / (L"side-" + std::to_wstring(i)), bytes));
    EXPECT_EQ(read_shared(target), bytes);
  }
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Win32FileDurability, FailedStepsLeaveTheTargetAlone) {
  TempFolder folder(L"tarvo-replace-fail");
  const fs::path target = folder.path() / L"cíl.txt";
  ASSERT_FALSE(write_by_replacing(target, folder.path() / L"side", "původní"));
  // A new file is never made over an existing one.
  std::error_code ec;
  EXPECT_EQ(platform::create_new_file(path_text(target), std::nullopt, ec), nullptr);
  EXPECT_TRUE(ec);
  // A missing source replaces nothing.
  EXPECT_TRUE(platform::replace_file(path_text(folder.path() / L"není"), path_text(target)));
  EXPECT_EQ(read_shared(target), "původní");
  // These calls return an error code, so false is success for the existing file and true is the
  // expected error for the missing one.
  EXPECT_FALSE(platform::flush_file_to_disk(path_text(target)));
  EXPECT_TRUE(platform::flush_file_to_disk(path_text(folder.path() / L"není")));
}

// --- files for their user alone -------------------------------------------------------

// A file's access list as the system reports it: whether it is protected
// (takes nothing from its folder), its entries, and whom each allows.
struct FileAccess {
  bool is_protected = false;
  int entries = 0;
  std::vector<std::pair<std::string, ACCESS_MASK>> allowed;  // SID text, rights
};

std::string sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "<no sid>";
  const std::string out = platform::win32::narrow(text);
  LocalFree(text);
  return out;
}

std::string current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "<no token>";
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  const bool known = GetTokenInformation(token, TokenUser, user.data(), size, &size) != 0;
  CloseHandle(token);
  return known ? sid_text(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) : "<no user>";
}

std::optional<FileAccess> file_access(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  FileAccess access;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  access.is_protected = (control & SE_DACL_PROTECTED) != 0;
  // A missing list (not an empty one) would let everybody in.
  access.entries = dacl != nullptr ? dacl->AceCount : -1;
  for (int i = 0; i < access.entries; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, static_cast<DWORD>(i), &entry)) continue;
    const auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    access.allowed.emplace_back(sid_text(&allowed->SidStart), allowed->Mask);
  }
  LocalFree(descriptor);
  return access;
}

// Whom besides the user and the system itself the list lets in.
std::set<std::string> others_allowed(const FileAccess& access) {
  const std::string user = current_user_sid();
  std::set<std::string> others;
  for (const auto& [sid, rights] : access.allowed) {
    if (sid != user && sid != "S-1-5-18") others.insert(sid);
  }
  if (access.entries < 0) others.insert("<everyone: no list>");
  return others;
}

bool user_has_full_control(const FileAccess& access) {
  const std::string user = current_user_sid();
  return std::any_of(access.allowed.begin(), access.allowed.end(), [&](const auto& entry) {
    return entry.first == user && (entry.second & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
  });
}

// A file made in one step for its user alone, as a secret's side file is, and
// put in its place: nobody else is let in; a file made without a mode takes
// what its folder hands down, which lets others in (Wine: everyone may read;
// a Windows temporary folder: the administrators).
TEST(Win32FileAccess, AFileMadeForItsUserAloneLetsNobodyElseIn) {
  TempFolder folder(L"tarvo-user-alone");
  const fs::path key = folder.path() / L"google_api_key.json";
  const fs::path plain = folder.path() / L"bez-modu.txt";
  std::error_code ec;
  for (const auto& [path, mode] : {std::pair{folder.path() / L"side", std::optional<std::uint32_t>(0600u)},
                                   std::pair{plain, std::optional<std::uint32_t>()}}) {
    auto file = platform::create_new_file(path_text(path), mode, ec);
    ASSERT_TRUE(file) << ec.message();
    ASSERT_FALSE(file->write("{\"private_key\": \"x\"}"));
    ASSERT_FALSE(file->close());
  }
  ASSERT_FALSE(platform::replace_file(path_text(folder.path() / L"side"), path_text(key)));

  const std::optional<FileAccess> restricted = file_access(key);
  ASSERT_TRUE(restricted);
  EXPECT_TRUE(user_has_full_control(*restricted)) << current_user_sid();
  EXPECT_EQ(others_allowed(*restricted), std::set<std::string>{});
  const std::optional<FileAccess> inherited = file_access(plain);
  ASSERT_TRUE(inherited);
  EXPECT_NE(others_allowed(*inherited), std::set<std::string>{}) << "the check could not tell the two apart";
  // Restricting a file in place is accepted (what it leaves is checked where
  // Windows itself runs, below).
  EXPECT_FALSE(platform::restrict_file_to_current_user(path_text(plain)));
  EXPECT_TRUE(platform::restrict_file_to_current_user(path_text(folder.path() / L"není.json")));
}

// Wine 8 keeps no access list of a file: it answers from the Unix mode (the
// owner, the system, everyone for the others' bits), accepts a new list with
// success and drops it, and never reports a list protected. So the exact
// list, made at creation or set afterwards, shows on Windows only.
TEST(Win32RealWindowsOnly, AFileForItsUserAloneHasOneProtectedEntry) {
  TempFolder folder(L"tarvo-user-alone-exact");
  const fs::path made = folder.path() / L"made.json";
  const fs::path restricted = folder.path() / L"restricted.json";
  std::error_code ec;
  for (const auto& [path, mode] :
       {std::pair{made, std::optional<std::uint32_t>(0600u)}, std::pair{restricted, std::optional<std::uint32_t>()}}) {
    auto file = platform::create_new_file(path_text(path), mode, ec);
    ASSERT_TRUE(file) << ec.message();
    ASSERT_FALSE(file->close());
  }
  ASSERT_FALSE(platform::restrict_file_to_current_user(path_text(restricted)));
  for (const fs::path& path : {made, restricted}) {
    SCOPED_TRACE(path_text(path));
    const std::optional<FileAccess> access = file_access(path);
    ASSERT_TRUE(access);
    EXPECT_TRUE(access->is_protected);
    EXPECT_EQ(access->entries, 1);
    ASSERT_EQ(access->allowed.size(), 1u);
    EXPECT_EQ(access->allowed[0].first, current_user_sid());
    EXPECT_EQ(access->allowed[0].second & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
  }
}

TEST(Win32FileDurability, ProcessLiveness) {
  EXPECT_EQ(platform::current_process_id(), static_cast<std::int64_t>(GetCurrentProcessId()));
  EXPECT_TRUE(platform::process_is_alive(platform::current_process_id()));
  platform::ProcessLaunch process_launch;
  process_launch.program = path_text(child_program());
  process_launch.args = {"sleep", "0"};
  auto child = platform::start_process(process_launch);
  // Taken now because the object is destroyed before the id is checked.
  const auto pid = child->pid();
  ASSERT_EQ(child->wait(), 0);
  child.reset();  // the last handle of the ended process is closed
  // Windows keeps an ended process known by its id while anybody holds a handle to it, and another
  // program may do so for a moment. The check is therefore repeated for up to five seconds.
  EXPECT_TRUE(wait_for([&] { return !platform::process_is_alive(pid); }, 5s)) << pid;
}

// --- device identity ------------------------------------------------------------------

TEST(Win32DeviceIdentity, MachineGuidHasTheRegistryForm) {
  const std::string guid = platform::machine_guid();
  // The form has 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12 with four dashes between
  // them, which makes 36 characters and puts the dashes at 8, 13, 18 and 23.
  ASSERT_EQ(guid.size(), 36u) << guid;
  for (std::size_t i = 0; i < guid.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(guid[i], '-') << guid;
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(guid[i]))) << guid;
    }
  }
  // The value serves as an identity, so a second call has to give the same answer.
  EXPECT_EQ(platform::machine_guid(), guid);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The runner hands over what the host itself says: its name and the hardware
// addresses of its interfaces (Wine shows the host's network to programs).
TEST(Win32DeviceIdentity, NameAndHardwareAddressAreTheHostOnes) {
  const auto host = platform::get_env("TARVO_TEST_HOST_NAME");
  const auto addresses = platform::get_env("TARVO_TEST_HOST_MACS");
  ASSERT_TRUE(host && addresses) << "run through scripts/test-wine.sh, which sets the host's answers";
  // The host may give its name with a domain: "box.lan" is cut to "box". Without a dot, find gives
  // npos and substr keeps the whole name. Both sides are lowered because Windows may report the
  // name in capitals.
  EXPECT_EQ(lower(platform::network_name()), lower(host->substr(0, host->find('.'))));

  std::set<std::uint64_t> host_macs;
  std::istringstream list(*addresses);
  for (std::string mac; list >> mac;) {
    // Folds the digits into one number and skips the colons, so "00:1a:2b:3c:4d:5e" becomes
    // 0x1a2b3c4d5e. The text is lowered first because the letter arithmetic counts from 'a'.
    std::uint64_t value = 0;
    for (const char c : lower(mac)) {
      if (c != ':')
        value = value * 16 +
                static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10);
    }
    // An address of zeros, as a loopback interface reports it, identifies no hardware and is not
    // an acceptable answer.
    if (value != 0) host_macs.insert(value);
  }
  const auto address = platform::hardware_address();
  // A host without a usable address must lead to no answer rather than an invented one. With
  // several interfaces, any one of them is accepted.
  if (host_macs.empty()) {
    EXPECT_EQ(address, std::nullopt);
  } else {
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(host_macs.count(*address), 1u) << std::hex << *address;
  }
}

// --- desktop -------------------------------------------------------------------------------

constexpr std::uint32_t WINDOW_RGB = 0x20a060;

// A borderless window of our own in a thread with its message loop; it paints
// itself in one colour and remembers where the left button went down.
class TestWindow {
 public:
  explicit TestWindow(const std::wstring& title) : title_(title) {
    // The thread starts in the body and not in the initializer list, because run uses ready_ and
    // hwnd_, which are declared after thread_ and would not be initialized yet. The constructor
    // then waits up to 10 seconds for run to report.
    thread_ = std::thread([this] { run(); });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!ready_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  }
  ~TestWindow() {
    // A window can be destroyed only by the thread that made it, so the close is posted. Default
    // handling of WM_CLOSE destroys the window, WM_DESTROY posts the quit message, the loop in run
    // ends and the join returns.
    if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  platform::WindowHandle handle() const {
    return static_cast<platform::WindowHandle>(reinterpret_cast<std::uintptr_t>(hwnd_.load()));
  }
  int downs() const { return downs_; }
  int ups() const { return ups_; }
  int down_x() const { return down_x_; }
  int down_y() const { return down_y_; }

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    // The pointer is stored after CreateWindowExW returns, so messages sent during creation find
    // null here. The button cases check for that.
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also marks the area as painted. Without it Windows would go on sending
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd, &paint);
        // RGB is given the parts one by one because a Windows colour keeps red in its lowest byte.
        // 0x20a060 splits into red 0x20, green 0xa0 and blue 0x60.
        HBRUSH brush = CreateSolidBrush(RGB(WINDOW_RGB >> 16, (WINDOW_RGB >> 8) & 0xff, WINDOW_RGB & 0xff));
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &paint);
        return 0;
      }
      case WM_LBUTTONDOWN:
        if (self != nullptr) {
          // The cast to short keeps the sign of coordinates left of or above the window. The
          // position is stored before the count goes up, so a test that sees the count also sees
          // the position.
          self->down_x_ = static_cast<short>(LOWORD(l));
          self->down_y_ = static_cast<short>(HIWORD(l));
          ++self->downs_;
        }
        return 0;
      case WM_LBUTTONUP:
        if (self != nullptr) ++self->ups_;
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(hwnd, message, w, l);
    }
  }

  void run() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"TarvoPlatformTestWindow";
    // The result is not checked: the class stays registered for the life of the process, so for
    // later windows this call fails and CreateWindowExW uses the class already there.
    RegisterClassW(&window_class);
    // Topmost keeps other windows from covering the spots that are captured and clicked. A popup
    // without a border has its client area equal to its rectangle, so client coordinates are
    // screen coordinates minus the left top corner.
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, window_class.lpszClassName, title_.c_str(), WS_POPUP, 40, 40, 200, 150,
                                nullptr, nullptr, window_class.hInstance, nullptr);
    if (hwnd != nullptr) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      ShowWindow(hwnd, SW_SHOW);
      UpdateWindow(hwnd);
      hwnd_ = hwnd;
    }
    // Set on failure too, so the constructor need not sit out its limit. Since hwnd_ is written
    // first, a null handle after ready_ means that no window could be made.
    ready_ = true;
    if (hwnd == nullptr) return;
    MSG message;
    // GetMessageW gives 0 for the quit message and -1 for an error; the comparison ends the loop
    // on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  std::wstring title_;
  std::thread thread_;
  // These are atomic because the window's thread writes them while the test's thread reads them.
  // The -1 in the coordinates stands for no click so far.
  std::atomic<bool> ready_{false};
  std::atomic<HWND> hwnd_{nullptr};
  std::atomic<int> downs_{0};
  std::atomic<int> ups_{0};
  std::atomic<int> down_x_{-1};
  std::atomic<int> down_y_{-1};
};

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is tried before the clock is read, so one that already holds succeeds at once,
  // whatever the limit.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class Win32Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    title_ = "Okno zkoušky ✓ " + std::to_string(GetCurrentProcessId());
    window_ = std::make_unique<TestWindow>(platform::win32::widen(title_));
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests may use
    // the handle without checking it.
    ASSERT_NE(window_->hwnd(), nullptr);
  }
  // Placed at 100,120 with a size of 300 x 200.
  void place() {
    // The call takes a width and a height while Rect holds edges: 100 + 300 is 400 and 120 + 200
    // is 320. The rectangle is polled because the window lives in another thread and may follow a
    // little later.
    ASSERT_TRUE(platform::move_window(window_->handle(), 100, 120, 300, 200));
    ASSERT_TRUE(wait_for([&] {
      return platform::window_rect(window_->handle()) == platform::Rect{100, 120, 400, 320};
    }));
  }
  std::string title_;
  std::unique_ptr<TestWindow> window_;
};

TEST_F(Win32Desktop, FindsTheWindowByItsTitle) {
  platform::WindowInfo found;
  // The list is read afresh in each round, as the new window may not be in it at first. The match
  // is copied out for the checks below.
  ASSERT_TRUE(wait_for([&] {
    for (const auto& w : platform::top_level_windows()) {
      if (w.title == title_) {
        found = w;
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(found.handle, window_->handle());
  EXPECT_TRUE(found.visible);
}

TEST_F(Win32Desktop, MovedWindowReportsItsNewRectangle) {
  ASSERT_TRUE(platform::move_window(window_->handle(), 100, 120, 300, 200));
  const platform::Rect expected{100, 120, 400, 320};
  EXPECT_TRUE(wait_for([&] { return platform::window_rect(window_->handle()) == expected; }))
      << platform::window_rect(window_->handle()).left << "," << platform::window_rect(window_->handle()).top;
  // A handle that names no window.
  EXPECT_FALSE(platform::move_window(0x7fff0001, 0, 0, 10, 10));
  EXPECT_THROW(platform::window_rect(0x7fff0001), platform::DesktopError);
}

TEST_F(Win32Desktop, ScreenshotOfARegionShowsTheWindow) {
  place();
  InvalidateRect(window_->hwnd(), nullptr, TRUE);
  platform::Screenshot shot;
  const bool painted = wait_for([&] {
    shot = platform::capture_screen(150, 170, 40, 30);
    // The size is compared first, so rgb_at is not asked for a pixel outside a smaller picture.
    // Two opposite corners are enough while waiting; every pixel is checked once they match.
    return shot.width == 40 && shot.height == 30 && shot.rgb_at(0, 0) == WINDOW_RGB &&
           shot.rgb_at(39, 29) == WINDOW_RGB;
  });
  ASSERT_TRUE(painted) << std::hex << shot.rgb_at(0, 0);
  EXPECT_EQ(shot.left, 150);
  EXPECT_EQ(shot.top, 170);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) ASSERT_EQ(shot.rgb_at(x, y), WINDOW_RGB) << x << "," << y;
  }
  // Just outside the window the screen is not the window's colour.
  const platform::Screenshot beside = platform::capture_screen(405, 170, 10, 10);
  // The window ends at 400 and this picture starts at 405, so its pixel 5,5 is screen point
  // 410,175.
  EXPECT_NE(beside.rgb_at(5, 5), WINDOW_RGB);
  // A region over the screen's edge is cut to the screen; one wholly outside is refused.
  const platform::Screenshot edge = platform::capture_screen(-10, -5, 30, 20);
  // From -10 with a width of 30 the region reaches to 20, and from -5 with a height of 20 it
  // reaches to 15. What remains starts at 0,0 and measures 20 x 15, with four bytes for each
  // pixel.
  EXPECT_EQ(edge.left, 0);
  EXPECT_EQ(edge.top, 0);
  EXPECT_EQ(edge.width, 20);
  EXPECT_EQ(edge.height, 15);
  EXPECT_EQ(edge.bgra.size(), 20u * 15u * 4u);
  const platform::ScreenSize screen = platform::screen_size();
  EXPECT_THROW(platform::capture_screen(screen.width + 5, 0, 10, 10), platform::DesktopError);
}

TEST_F(Win32Desktop, ClickThroughSendInputReachesTheWindow) {
  place();
  platform::mouse_move(250, 220);
  // Gives the pointer time to arrive before the button goes down, since the click is sent without
  // a position of its own.
  std::this_thread::sleep_for(100ms);
  platform::mouse_click(platform::MouseButton::left);
  ASSERT_TRUE(wait_for([&] { return window_->downs() >= 1 && window_->ups() >= 1; }))
      << "downs " << window_->downs() << " ups " << window_->ups();
  // The window reports client coordinates: 250 - 100 is 150 and 220 - 120 is 100.
  EXPECT_EQ(window_->down_x(), 150);
  EXPECT_EQ(window_->down_y(), 100);
}

TEST(Win32DesktopScreen, ScreenIsTheDisplaysAndTheWorkAreaLiesWithin) {
  const platform::ScreenSize screen = platform::screen_size();
  const auto expected = platform::get_env("TARVO_TEST_SCREEN");
  ASSERT_TRUE(expected.has_value()) << "run through scripts/test-wine.sh, which names the display's size";
  // The runner gives the size as width, "x" and height, for example "1280x800".
  EXPECT_EQ(std::to_string(screen.width) + "x" + std::to_string(screen.height), *expected);
  const platform::Rect area = platform::work_area();
  EXPECT_GE(area.left, 0);
  EXPECT_GE(area.top, 0);
  // Right and bottom lie one past the last pixel, so a work area that fills the screen equals its
  // size, and equality is allowed.
  EXPECT_LE(area.right, screen.width);
  EXPECT_LE(area.bottom, screen.height);
  EXPECT_GT(area.width(), 0);
  EXPECT_GT(area.height(), 0);
}

}  // namespace

// The wide entry point receives the arguments as UTF-16, and the test framework has a matching
// overload that takes its own flags out of them.
int wmain(int argc, wchar_t** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

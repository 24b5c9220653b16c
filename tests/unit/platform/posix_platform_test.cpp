// The Linux answers of the platform layer's clock, console and child calls,
// on real descriptors, a real pseudo terminal and real child processes.

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A descriptor put aside and given back at the end of the test.
class SavedDescriptor {
 public:
  // dup makes a second descriptor for the same open file, so fd itself can be closed or replaced
  // while the original stays reachable.
  explicit SavedDescriptor(int fd) : fd_(fd), copy_(::dup(fd)) {}
  ~SavedDescriptor() {
    ::dup2(copy_, fd_);
    ::close(copy_);
  }
  // A copy would restore and close the same descriptor twice.
  SavedDescriptor(const SavedDescriptor&) = delete;
  SavedDescriptor& operator=(const SavedDescriptor&) = delete;

 private:
  int fd_;
  int copy_;
};

TEST(PosixPlatform, ClosedStandardInputIsAbsentAndTheNullDevicePresent) {
  SavedDescriptor saved(STDIN_FILENO);
  ::close(STDIN_FILENO);
  EXPECT_FALSE(platform::standard_input_present());
  const int null_fd = ::open("/dev/null", O_RDONLY);
  // open returns the lowest free number, which is 0 once standard input is closed. The ASSERT
  // guards that assumption, since the next check would otherwise look at a still closed
  // descriptor.
  ASSERT_EQ(null_fd, STDIN_FILENO);
  EXPECT_TRUE(platform::standard_input_present());
  ::close(null_fd);
}

TEST(PosixPlatform, TerminalQuestionsOnAPseudoTerminalAndOnAFile) {
  // O_NOCTTY keeps the pseudo terminal from becoming the controlling terminal of the test program.
  // The other side can be opened after grantpt and unlockpt.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  winsize size{};
  // An unusual width, so a fallback such as 80 cannot pass for the real answer.
  size.ws_col = 97;
  size.ws_row = 31;
  ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);
  {
    // The inner scope gives standard output back before the checks that follow, so their messages
    // reach the real output.
    SavedDescriptor saved(STDOUT_FILENO);
    ::dup2(terminal, STDOUT_FILENO);
    EXPECT_TRUE(platform::standard_output_is_terminal());
    EXPECT_EQ(platform::terminal_columns(), 97);
    platform::write_standard_output_raw("přímo\n");
    const std::string file =
        (std::filesystem::temp_directory_path() / ("tarvo-stdout-" + std::to_string(::getpid()))).string();
    const int plain = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(plain, STDOUT_FILENO);
    ::close(plain);
    EXPECT_FALSE(platform::standard_output_is_terminal());
    EXPECT_EQ(platform::terminal_columns(), 0);
    platform::write_standard_output_raw("do souboru\n");
    // Read while the descriptor is still open: the line is there just when the raw write leaves
    // nothing waiting in a buffer.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "do souboru");
    std::filesystem::remove(file);
  }
  char echoed[64] = {};
  // What was written to the terminal side comes out at the master. One byte less than the array
  // keeps a terminating zero.
  const ssize_t n = ::read(master, echoed, sizeof echoed - 1);
  EXPECT_GT(n, 0);
  EXPECT_NE(std::string(echoed).find("přímo"), std::string::npos);
  ::close(terminal);
  ::close(master);
}

TEST(PosixPlatform, LocalTimeFollowsTheZoneAndUtcDoesNot) {
  const auto previous = platform::get_env("TZ");
  // 2024-02-29 12:34:56 UTC.
  constexpr std::time_t moment = 1709210096;
  // POSIX zones count the hours to add to reach UTC, so the sign looks reversed: CET-1 gives 12 +
  // 1 = 13, XYZ+5 gives 12 - 5 = 7.
  for (const auto& [zone, hour] : {std::pair{"UTC0", 12}, std::pair{"CET-1", 13}, std::pair{"XYZ+5", 7}}) {
    platform::set_env("TZ", zone);
    ::tzset();
    const std::tm local = platform::local_time(moment);
    EXPECT_EQ(local.tm_hour, hour) << zone;
    EXPECT_EQ(local.tm_min, 34) << zone;
    EXPECT_EQ(platform::utc_time(moment).tm_hour, 12) << zone;
  }
  // An unset variable and an empty one differ, so the earlier state is restored exactly.
  if (previous) {
    platform::set_env("TZ", *previous);
  } else {
    platform::unset_env("TZ");
  }
  ::tzset();
}

// A detached child that ends must not stay behind as an uncollected entry.
TEST(PosixPlatform, DetachedChildIsCollectedWhenItEnds) {
  platform::ProcessLaunch process_launch;
  process_launch.program = "/bin/true";
  auto child = platform::start_process(process_launch);
  // Taken before detach, while the object still stands for the child.
  const auto pid = child->pid();
  child->detach();
  const std::string proc = "/proc/" + std::to_string(pid);
  // An ended child keeps its /proc entry until it is waited for, so the loop ends early when it
  // was collected, and after 10 s when not.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::filesystem::exists(proc) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(std::filesystem::exists(proc)) << "pid " << pid << " still in the process table";
}

std::string read_all(platform::ChildProcess& child) {
  std::string text;
  char buffer[256];
  while (const std::size_t n = child.read_output(buffer, sizeof buffer)) text.append(buffer, n);
  return text;
}

// The pipe carries the output alone; the error stream is the one this
// process has (a file here), and the merged pipe carries both in order.
TEST(PosixPlatform, OutputPipeWithOrWithoutTheErrorStream) {
  const std::string errors = std::filesystem::temp_directory_path() / ("tarvo-stderr-" + std::to_string(::getpid()));
  platform::ProcessLaunch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "echo out; echo err >&2; exit 3"};
  {
    SavedDescriptor saved(STDERR_FILENO);
    const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    launch.stdio = platform::ChildStdio::null_input_output_pipe;
    auto child = platform::start_process(launch);
    EXPECT_EQ(read_all(*child), "out\n");
    EXPECT_EQ(child->wait(), 3);
  }
  std::ifstream in(errors);
  const std::string caller_saw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(errors);
  EXPECT_EQ(caller_saw, "err\n");

  launch.stdio = platform::ChildStdio::null_input_merged_output_pipe;
  auto merged = platform::start_process(launch);
  EXPECT_EQ(read_all(*merged), "out\nerr\n");
  EXPECT_EQ(merged->wait(), 3);
}

// A timed wait gives nothing while the child runs and leaves it running; once
// it ended, its status, as often as asked, and wait() agrees.
TEST(PosixPlatform, TimedWaitGivesTheStatusOnceTheChildEnded) {
  platform::ProcessLaunch launch;
  launch.program = "/bin/sleep";
  launch.args = {"30"};
  auto running = platform::start_process(launch);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(running->wait_for(150ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);
  EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(running->pid())));
  ::kill(static_cast<pid_t>(running->pid()), SIGKILL);
  EXPECT_EQ(running->wait_for(10s), -SIGKILL);
  EXPECT_EQ(running->wait(), -SIGKILL);

  launch.program = "/bin/sh";
  launch.args = {"-c", "sleep 0.2; exit 7"};
  auto ending = platform::start_process(launch);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ending->wait_for(20s), 7);
  // It returns when the child ends, not when the limit passes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(ending->wait_for(0ms), 7);
  EXPECT_EQ(ending->wait(), 7);
}

}  // namespace

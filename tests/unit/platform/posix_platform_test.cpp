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
#include <string>
#include <thread>

#include <fcntl.h>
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

}  // namespace

// The stop request of the platform layer between real processes: the parent
// side (request_process_stop) and the child's listener, on Linux in the
// POSIX platform test and on Windows in the Win32 platform suite under Wine.
// The child is stop_request_child beside the test program.

#include "platform/stop_request.h"
#include "platform/file_durability.h"
#include "platform/platform.h"
#include "unit/platform/collected_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform_test::CollectedChild;

std::string child_program() {
#if defined(_WIN32)
  const char* const name = "stop_request_child.exe";
#else
  const char* const name = "stop_request_child";
#endif
  // The test program's path is UTF-8, as the platform gives it; the folder is
  // joined as text so that no narrow path conversion takes part.
  const std::string self = platform::executable_path();
  return self.substr(0, self.find_last_of(platform::path_separator()) + 1) + name;
}

std::vector<std::string> listen(int count, int delay_ms, int after_ms = -1) {
  std::vector<std::string> args{"listen", std::to_string(count), std::to_string(delay_ms)};
  if (after_ms >= 0) args.push_back(std::to_string(after_ms));
  return args;
}

// Threads and handles (Windows) or descriptors (Linux) before the first
// listener and after the last are the same: the listener's thread has ended
// and it keeps nothing of the system's.
void expect_nothing_kept(const CollectedChild& child) {
  for (const std::string& line : child.lines()) {
    if (line.rfind("resources ", 0) == 0) {
      const std::string counts = line.substr(10);
      const std::size_t blank = counts.find(' ');
      EXPECT_EQ(counts.substr(0, blank), counts.substr(blank + 1)) << line;
      return;
    }
  }
  ADD_FAILURE() << "the child did not say what it kept";
}

TEST(StopRequest, ReachesAListeningChildWhichThenEndsOnItsOwn) {
  CollectedChild child(child_program(), listen(1, 0));
  ASSERT_TRUE(child.wait_for_line("listening")) << ::testing::PrintToString(child.lines());
  EXPECT_TRUE(platform::request_process_stop(child.pid()));
  ASSERT_TRUE(child.wait_for_line("stop 1")) << ::testing::PrintToString(child.lines());
  // Its own end, with its own status: not the end a signal makes.
  EXPECT_EQ(child.finish(), std::optional<int>(0));
  expect_nothing_kept(child);
}

// Each listener takes each request once: a second listener in the same
// process sees none of the first one's, and takes a new one of its own.
TEST(StopRequest, EachRequestReachesOneListenerOnce) {
  CollectedChild child(child_program(), listen(2, 0));
  ASSERT_TRUE(child.wait_for_line("listening"));
  ASSERT_TRUE(platform::request_process_stop(child.pid()));
  ASSERT_TRUE(child.wait_for_line("stop 1")) << ::testing::PrintToString(child.lines());
  ASSERT_TRUE(child.wait_for_line("listening", 2));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(CollectedChild::count(child.lines(), "stop 1"), 1u) << ::testing::PrintToString(child.lines());
  ASSERT_TRUE(platform::request_process_stop(child.pid()));
  EXPECT_TRUE(child.wait_for_line("stop 1", 2)) << ::testing::PrintToString(child.lines());
  EXPECT_EQ(child.finish(), std::optional<int>(0));
  expect_nothing_kept(child);
}

// Stop pressed right after the start, before the child listens. On Windows
// the request waits for the listener and the child still ends on its own; on
// POSIX the terminate signal's default action ends it. Either way it is
// never lost: a child that did not get it would wait 20 s and say "none".
TEST(StopRequest, SentRightAfterTheStartIsNotLost) {
  CollectedChild child(child_program(), listen(1, 1500));
  ASSERT_TRUE(platform::request_process_stop(child.pid()));
  const std::optional<int> status = child.finish();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(CollectedChild::count(child.lines(), "none"), 0u) << ::testing::PrintToString(child.lines());
#if defined(_WIN32)
  EXPECT_EQ(*status, 0);
  const std::vector<std::string> lines = child.lines();
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "listening");
  EXPECT_EQ(lines[1], "stop 1");
#else
  EXPECT_EQ(*status, -15) << ::testing::PrintToString(child.lines());
#endif
}

// Once the listener has ended, the process is as it was before it: on POSIX
// the default action of the terminate signal ends it; on Windows nothing
// listens, so the request leaves it running to its own end (the caller's
// kill after its grace period ends such a child).
TEST(StopRequest, AfterTheListenerTheProcessIsAsBefore) {
  CollectedChild child(child_program(), listen(1, 0, 1500));
  ASSERT_TRUE(child.wait_for_line("listening"));
  ASSERT_TRUE(platform::request_process_stop(child.pid()));
  ASSERT_TRUE(child.wait_for_line("after")) << ::testing::PrintToString(child.lines());
  EXPECT_TRUE(platform::request_process_stop(child.pid()));
  const std::optional<int> status = child.finish();
  ASSERT_TRUE(status.has_value());
#if defined(_WIN32)
  EXPECT_EQ(*status, 0);
#else
  EXPECT_EQ(*status, -15);
#endif
}

TEST(StopRequest, NoRequestForAProcessThatIsNotThere) {
  CollectedChild child(child_program(), listen(0, 0));
  const std::int64_t pid = child.pid();
  ASSERT_EQ(child.finish(), std::optional<int>(0));
  EXPECT_FALSE(platform::request_process_stop(pid));
  EXPECT_FALSE(platform::request_process_stop(0));
  EXPECT_FALSE(platform::request_process_stop(-1));
}

// A request to this process itself reaches its own listener (the pipeline's
// test steps stop themselves so); the callbacks come from no other listener
// than the innermost, and the outer one takes them again after it.
std::atomic<int> outer_calls{0};
std::atomic<int> inner_calls{0};

bool calls_reach(const std::atomic<int>& calls, int expected) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (calls.load() < expected && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  return calls.load() >= expected;
}

TEST(StopRequest, NestedListenersInOneProcess) {
  const std::int64_t self = platform::current_process_id();
  const platform::StopRequestListener outer([] { outer_calls.fetch_add(1); });
  ASSERT_TRUE(outer.listening());
  {
    const platform::StopRequestListener inner([] { inner_calls.fetch_add(1); });
    ASSERT_TRUE(platform::request_process_stop(self));
    EXPECT_TRUE(calls_reach(inner_calls, 1));
  }
  ASSERT_TRUE(platform::request_process_stop(self));
  EXPECT_TRUE(calls_reach(outer_calls, 1));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(inner_calls.load(), 1);
  EXPECT_EQ(outer_calls.load(), 1);
}

}  // namespace

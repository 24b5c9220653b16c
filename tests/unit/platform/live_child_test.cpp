// What the tests that watch a child rely on: the output arrives while the
// child runs, the error stream stays out when asked, and no wait outlasts its
// limit, whether the child ends, is killed or never ends. The children are
// this program, running one of its disabled cases.

#include "support/live_child.h"
#include "platform/test_only.h"
#include "support/installation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using test_support::ChildOutput;
using test_support::LiveChild;

// Started by the tests below.
TEST(LiveChildHelper, DISABLED_SpeaksThenWaits) {
  platform::test_only::write_exactly("ready\n");
  platform::test_only::write_exactly("to-error\n", true);
  std::this_thread::sleep_for(120s);
}

TEST(LiveChildHelper, DISABLED_SpeaksThenEnds) {
  platform::test_only::write_exactly("bye\n");
  std::fflush(stdout);
  std::_Exit(4);
}

platform::ProcessLaunch helper(const std::string& name) {
  platform::ProcessLaunch launch;
  launch.program = test_support::current_test_program().string();
  launch.args = {"--gtest_filter=LiveChildHelper.DISABLED_" + name, "--gtest_also_run_disabled_tests"};
  return launch;
}

TEST(LiveChild, AChildThatNeverEndsIsKilledAtTheLimitAndSaysSo) {
  LiveChild child(helper("SpeaksThenWaits"), ChildOutput::output_only);
  ASSERT_TRUE(child.read_until("ready\n", 1, 60s)) << child.output();
  // Its error stream went to ours, not into what the test reads.
  EXPECT_EQ(child.output().find("to-error"), std::string::npos) << child.output();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(child.finish(300ms), LiveChild::did_not_end);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 60s);
  EXPECT_TRUE(child.output_ended());
  // Asked again, the same answer, without waiting.
  EXPECT_EQ(child.finish(0ms), LiveChild::did_not_end);
}

TEST(LiveChild, AKilledChildGivesTheKilledStatusWithBothStreamsRead) {
  LiveChild child(helper("SpeaksThenWaits"), ChildOutput::output_and_error);
  ASSERT_TRUE(child.read_until("to-error\n", 1, 60s)) << child.output();
  EXPECT_NE(child.output().find("ready\n"), std::string::npos);
  EXPECT_TRUE(child.kill());
  EXPECT_EQ(child.finish(60s), platform::test_only::killed_exit_status());
}

TEST(LiveChild, AWaitForATextEndsWithTheOutputAndTheStatusIsTheChildsOwn) {
  LiveChild child(helper("SpeaksThenEnds"), ChildOutput::output_and_error);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(child.read_until("never said", 1, 120s));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 60s);
  EXPECT_EQ(child.finish(60s), 4);
  EXPECT_NE(child.output().find("bye\n"), std::string::npos) << child.output();
  EXPECT_FALSE(child.kill());  // reaped: its id may be another process's by now
}

}  // namespace

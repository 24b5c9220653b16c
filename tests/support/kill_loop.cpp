#include "support/kill_loop.h"

#include "platform/platform.h"
#include "platform/test_only.h"
#include "support/live_child.h"

#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace test_support {

namespace {

// One writer whose output (the error stream too) a thread of ours reads, so
// that the wait for its first line has a limit; killed and reaped however the
// round ends.
class KilledChild {
 public:
  KilledChild(const std::filesystem::path& program, const KillLoopOptions& options)
      : child_(launch(program, options), ChildOutput::output_and_error) {}

  // True once the child said it is writing; false when it ended or the time
  // ran out first. The error stream shares the pipe, so the words are looked
  // for, not just any line.
  bool wait_for_line(std::chrono::milliseconds limit) { return child_.read_until("writing\n", 1, limit); }

  // What the child had said when the wait gave up, for the failure message.
  std::string what_happened() const {
    const std::string seen = child_.output();
    if (!child_.output_ended()) return "no \"writing\" within the limit; it said: '" + seen + "'";
    return seen.empty() ? std::string("it ended without a byte of output") : "it ended after saying: '" + seen + "'";
  }

  bool ended_silently() const { return child_.output_ended() && child_.output().empty(); }

  // True when the kill ended the child, false when it had ended before.
  bool kill_and_reap() {
    child_.kill();
    return child_.finish() == platform::test_only::killed_exit_status();
  }

 private:
  static platform::ProcessLaunch launch(const std::filesystem::path& program, const KillLoopOptions& options) {
    platform::ProcessLaunch launch;
    launch.program = program.string();
    launch.args = options.args;
    launch.environment = environment_with(options.extra_env);
    return launch;
  }

  LiveChild child_;
};

}  // namespace

void kill_while_writing(const std::filesystem::path& program, const KillLoopOptions& options,
                        const std::function<void(int)>& after_kill) {
  std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<long long> delay(0, options.longest_delay.count());
  for (int round = 0; round < options.rounds; ++round) {
    auto child = std::make_unique<KilledChild>(program, options);
    bool writing = child->wait_for_line(options.start_limit);
    // Under Wine a loaded machine now and then ends a new process before it
    // runs a line of ours (not a byte of output; the Wine end-to-end script
    // meets the same); such a start is made once more. A writer of ours that
    // fails always says why.
    if (!writing && child->ended_silently()) {
      child = std::make_unique<KilledChild>(program, options);
      writing = child->wait_for_line(options.start_limit);
    }
    if (!writing) {
      throw std::runtime_error("round " + std::to_string(round) +
                               ": the writer did not start writing: " + child->what_happened());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(generator)));
    if (!child->kill_and_reap()) {
      throw std::runtime_error("round " + std::to_string(round) + ": the writer ended before the kill");
    }
    after_kill(round);
  }
}

void announce_writing() {
  platform::test_only::write_exactly("writing\n");
}

}  // namespace test_support

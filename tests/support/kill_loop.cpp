#include "support/kill_loop.h"

#include "platform/platform.h"
#include "platform/test_only.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace test_support {

namespace {

// One child with its output on a pipe, read by a thread of its own so that
// the wait for the first line has a limit; killed and reaped however the
// round ends.
class KilledChild {
 public:
  KilledChild(const std::filesystem::path& program, const KillLoopOptions& options) {
    platform::ProcessLaunch launch;
    launch.program = program.string();
    launch.args = options.args;
    platform::Environment env = platform::environment();
    env.insert(env.end(), options.extra_env.begin(), options.extra_env.end());
    launch.environment = std::move(env);
    launch.stdio = platform::ChildStdio::null_input_merged_output_pipe;
    child_ = platform::start_process(launch);
    reader_ = std::thread([this] {
      char buffer[256];
      for (;;) {
        const std::size_t n = child_->read_output(buffer, sizeof buffer);
        std::lock_guard lock(mutex_);
        if (n == 0) {
          ended_ = true;
        } else {
          seen_.append(buffer, n);
        }
        changed_.notify_all();
        if (n == 0) return;
      }
    });
  }

  ~KilledChild() { kill_and_reap(); }
  KilledChild(const KilledChild&) = delete;
  KilledChild& operator=(const KilledChild&) = delete;

  // True once the child said it is writing; false when it ended or the time
  // ran out first. The error stream shares the pipe, so the words are looked
  // for, not just any line.
  bool wait_for_line(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return ended_ || seen_.find("writing\n") != std::string::npos; }) &&
           seen_.find("writing\n") != std::string::npos;
  }

  // What the child had said when the wait gave up, for the failure message.
  std::string what_happened() {
    std::lock_guard lock(mutex_);
    if (!ended_) return "no \"writing\" within the limit; it said: '" + seen_ + "'";
    return seen_.empty() ? std::string("it ended without a byte of output") : "it ended after saying: '" + seen_ + "'";
  }

  bool ended_silently() {
    std::lock_guard lock(mutex_);
    return ended_ && seen_.empty();
  }

  // True when the kill ended the child, false when it had ended before.
  bool kill_and_reap() {
    if (!child_) {
      return false;
    }
    platform::test_only::kill_process(child_->pid());
    // The pipe ends with the child (its last writer), which ends the reader.
    if (reader_.joinable()) reader_.join();
    const int status = child_->wait();
    child_.reset();
    return status == platform::test_only::killed_exit_status();
  }

 private:
  std::unique_ptr<platform::ChildProcess> child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string seen_;
  bool ended_ = false;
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

#pragma once

// A child process that a test watches while it runs: started through the
// platform layer, its output collected by a thread of ours, so the test can
// wait for a text with a limit, ask the child to end as the launcher's Stop
// does, or kill it at a chosen point. Whatever the test's outcome, the child
// is killed and reaped when the object goes.

#include "platform/platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

enum class ChildOutput {
  output_and_error,  // both streams into one text, in the order written
  output_only,       // the error stream goes to the test's own
  terminal,          // standard output is a pseudo-terminal (Linux only)
};

// `program --run-task task` from the folder, with this process's environment.
platform::ProcessLaunch task_launch(const std::filesystem::path& program, const std::filesystem::path& folder,
                                    const std::string& task);

// This process's environment without the removed variables, with the changed
// ones set (in their order, after the others).
platform::Environment environment_with(const platform::Environment& changed,
                                       const std::vector<std::string>& removed = {});

class LiveChild {
 public:
  // What finish() gives for a child that did not end within its limit (and
  // was killed then): no exit status can be mistaken for it.
  static constexpr int did_not_end = -1000;

  // Throws std::runtime_error when the child cannot start.
  LiveChild(const platform::ProcessLaunch& launch, ChildOutput output, unsigned short terminal_columns = 80);
  ~LiveChild();
  LiveChild(const LiveChild&) = delete;
  LiveChild& operator=(const LiveChild&) = delete;

  std::int64_t pid() const;
  // What the child has said so far.
  std::string output() const;
  // True once its output has ended (the child and all it started let go).
  bool output_ended() const;
  // Waits until the output holds the text `count` times; false when the
  // output ended or the time ran out first.
  bool read_until(const std::string& text, std::size_t count = 1,
                  std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Asks the child to end as the launcher's Stop does; false when the
  // request could not be sent or finish() has reaped the child.
  bool ask_to_end() const;
  // Ends the child at once; false when it had ended and was reaped (by
  // finish()) already.
  bool kill() const;

  // Waits for the end of the child and of its output: the exit status (minus
  // the signal's number on Linux; platform::test_only::killed_exit_status()
  // after kill()), or did_not_end when the limit passed first; the child is
  // killed then.
  int finish(std::chrono::milliseconds limit = std::chrono::seconds(120));

 private:
  void read_all();

  std::unique_ptr<platform::ChildProcess> child_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string seen_;
  bool ended_ = false;
  bool finished_ = false;
  int status_ = did_not_end;
};

}  // namespace test_support

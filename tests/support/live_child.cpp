#include "support/live_child.h"

#include "platform/test_only.h"
#include "runtime/text.h"
#include "support/output_checks.h"

#include <algorithm>

namespace test_support {

platform::ProcessLaunch task_launch(const std::filesystem::path& program, const std::filesystem::path& folder,
                                    const std::string& task) {
  platform::ProcessLaunch launch;
  launch.program = runtime::path_to_utf8(program);
  launch.args = {"--run-task", task};
  launch.working_directory = runtime::path_to_utf8(folder);
  return launch;
}

platform::Environment environment_with(const platform::Environment& changed, const std::vector<std::string>& removed) {
  platform::Environment env;
  for (const auto& [name, value] : platform::environment()) {
    const bool is_removed = std::find(removed.begin(), removed.end(), name) != removed.end();
    const bool is_changed =
        std::any_of(changed.begin(), changed.end(), [&name](const auto& entry) { return entry.first == name; });
    if (!is_removed && !is_changed) {
      env.emplace_back(name, value);
    }
  }
  env.insert(env.end(), changed.begin(), changed.end());
  return env;
}

LiveChild::LiveChild(const platform::ProcessLaunch& launch, ChildOutput output, unsigned short terminal_columns) {
  if (output == ChildOutput::terminal) {
    child_ = platform::test_only::start_on_terminal(launch, terminal_columns);
  } else {
    platform::ProcessLaunch piped = launch;
    piped.stdio = output == ChildOutput::output_only ? platform::ChildStdio::null_input_output_pipe
                                                     : platform::ChildStdio::null_input_merged_output_pipe;
    child_ = platform::start_process(piped);
  }
  reader_ = std::thread([this] { read_all(); });
}

// The reader goes first each time: ChildProcess::wait() closes the pipe that
// it may still be reading. The child is not reaped before the kill, so its
// id cannot belong to another process yet.
LiveChild::~LiveChild() {
  if (finished_) return;
  platform::test_only::kill_process(child_->pid());
  if (reader_.joinable()) reader_.join();
  child_->wait();
}

void LiveChild::read_all() {
  char buffer[65536];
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
}

std::int64_t LiveChild::pid() const {
  return child_->pid();
}

std::string LiveChild::output() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

bool LiveChild::output_ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool LiveChild::read_until(const std::string& text, std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return ended_ || count_of(seen_, text) >= count; });
  return count_of(seen_, text) >= count;
}

// Once finish() has reaped the child, its id may be another process's: no
// signal goes out then.
bool LiveChild::ask_to_end() const {
  return !finished_ && platform::test_only::ask_process_to_end(child_->pid());
}

bool LiveChild::kill() const {
  return !finished_ && platform::test_only::kill_process(child_->pid());
}

int LiveChild::finish(std::chrono::milliseconds limit) {
  if (finished_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::optional<int> status = child_->wait_for(limit);
  bool complete = false;
  if (status) {
    // Its last words may still be on their way to the reader.
    std::unique_lock lock(mutex_);
    complete = changed_.wait_until(lock, deadline, [this] { return ended_; });
  } else {
    platform::test_only::kill_process(child_->pid());
  }
  if (reader_.joinable()) reader_.join();
  if (!status) child_->wait();
  finished_ = true;
  status_ = complete ? *status : did_not_end;
  return status_;
}

}  // namespace test_support

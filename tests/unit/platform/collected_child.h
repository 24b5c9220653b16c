#pragma once

// A child process of the platform tests (Linux and Windows) whose merged
// output a thread collects as it comes, so that a test can act while the
// child runs and wait for its lines with a time limit. A child still running
// when the test is done is killed: no test leaves a process behind.

#include "platform/platform.h"
#include "platform/test_only.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform_test {

class CollectedChild {
 public:
  // Started as the launcher starts a task: no window, no input, output and
  // error in one pipe.
  CollectedChild(const std::string& program, const std::vector<std::string>& args) {
    platform::ProcessLaunch launch;
    launch.program = program;
    launch.args = args;
    launch.hide_window = true;
    launch.stdio = platform::ChildStdio::null_input_merged_output_pipe;
    child_ = platform::start_process(launch);
    reader_ = std::thread([this] {
      char buffer[1024];
      while (const std::size_t n = child_->read_output(buffer, sizeof buffer)) {
        const std::lock_guard lock(mutex_);
        output_.append(buffer, n);
        changed_.notify_all();
      }
      const std::lock_guard lock(mutex_);
      output_ended_ = true;
      changed_.notify_all();
    });
  }
  ~CollectedChild() {
    if (!status_) {
      platform::test_only::kill_process(child_->pid());
      reader_.join();
      child_->wait();
    }
  }
  CollectedChild(const CollectedChild&) = delete;
  CollectedChild& operator=(const CollectedChild&) = delete;

  std::int64_t pid() const { return child_->pid(); }

  // The lines so far, without their line ends.
  std::vector<std::string> lines() const {
    const std::lock_guard lock(mutex_);
    return lines_of(output_);
  }

  // Whether the line came the given number of times within the limit.
  bool wait_for_line(const std::string& line, std::size_t times = 1,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count(lines_of(output_), line) >= times || output_ended_; }) &&
           count(lines_of(output_), line) >= times;
  }

  // The exit status once the child has ended by itself within the limit;
  // a child that has not is killed, and nothing is returned.
  std::optional<int> finish(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    bool ended = false;
    {
      std::unique_lock lock(mutex_);
      ended = changed_.wait_for(lock, limit, [&] { return output_ended_; });
    }
    if (!ended) {
      platform::test_only::kill_process(child_->pid());
    }
    reader_.join();
    status_ = child_->wait();
    if (!ended) {
      return std::nullopt;
    }
    return status_;
  }

  static std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l == line ? 1 : 0;
    return n;
  }

 private:
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string::npos) break;  // an unfinished line is not one yet
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(std::move(line));
      start = end + 1;
    }
    return out;
  }

  std::unique_ptr<platform::ChildProcess> child_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool output_ended_ = false;
  std::optional<int> status_;
  std::thread reader_;
};

}  // namespace platform_test

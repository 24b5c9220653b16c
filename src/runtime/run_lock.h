#pragma once

// One run at a time of the work that writes shared state (the copy to the
// share, the monthly count file, the client folders the web app import makes),
// and one launcher window, per data root. The lock is a system file lock on a
// file in the per-user state folder: it lives exactly as long as the process
// that holds it, so a run that ended or was killed never blocks the next.

#include "runtime/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

class RunLock {
 public:
  RunLock() = default;
  explicit RunLock(std::intptr_t handle) : handle_(handle) {}
  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

  // False for a run that goes on without a lock (the lock file could not be
  // made).
  bool held() const { return handle_ != -1; }

 private:
  std::intptr_t handle_ = -1;
};

// The lock file of a kind of run for the current data root:
// <state root>/locks/<name>-<digest of the data root>.lock.
fs::path run_lock_path(std::string_view name);

// A name for this data root that every process of the user computes alike
// (the same digest as in the lock file's name).
std::string data_root_key();

struct RunLockAttempt {
  std::optional<RunLock> lock;  // set when this process holds it, or runs unguarded
  bool held_elsewhere = false;
  std::string error;  // why there is no lock file, when unguarded
};

// Tries once, never waiting.
RunLockAttempt try_run_lock(std::string_view name);

// At a task's entry: takes the lock, or, when another process holds it, logs
// busy_message as an error line and ends the task with status 1 before it
// touches anything. When the lock file cannot be made at all the task warns
// and goes on, since refusing every run for a broken state folder would stop
// the technician's day.
RunLock hold_run_lock_or_exit(std::string_view name, std::string_view busy_message);

}  // namespace runtime

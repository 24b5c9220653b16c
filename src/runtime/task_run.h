#pragma once

// One run of a task: what the task is given when it starts (its arguments,
// its stop request, the services it reaches the outside world through) and
// what it leaves for whoever ran it (the stop request, its log context).
// Task mode makes one for the process's task; the pipeline makes a fresh one
// for each of its steps, so nothing a step was asked or chose reaches the
// step after it. A test makes the run it needs.

#include "runtime/services.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The launcher's Stop, as far as a task takes it (the copy task turns the
// interrupt and terminate signals into it). Copies share one request.
class StopRequest {
 public:
  StopRequest();
  // Safe inside a signal handler.
  void request() const noexcept;
  bool requested() const noexcept;

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

struct TaskRun {
  std::string task_id;
  // The task's own path first, then its arguments.
  std::vector<std::string> argv;
  StopRequest stop;
  Services services;
  // The context the task announced (bootstrap_script_logging).
  std::string log_context;

  // argv's first member, or the fallback when there is none.
  std::string own_path(std::string_view fallback) const;
};

// bootstrap_script_logging with the run's own path (the fallback when it has
// none); the context it announced is kept in the run.
void bootstrap_task_logging(TaskRun& run, std::string_view fallback);

}  // namespace runtime

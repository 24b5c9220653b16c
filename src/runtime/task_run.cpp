#include "runtime/task_run.h"

#include "runtime/log_utils.h"

namespace runtime {

static_assert(std::atomic<bool>::is_always_lock_free, "a stop request is set from a signal handler");

StopRequest::StopRequest() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

void StopRequest::request() const noexcept {
  flag_->store(true);
}

bool StopRequest::requested() const noexcept {
  return flag_->load();
}

std::string TaskRun::own_path(std::string_view fallback) const {
  return argv.empty() ? std::string(fallback) : argv.front();
}

void bootstrap_task_logging(TaskRun& run, std::string_view fallback) {
  run.log_context = bootstrap_script_logging(run.own_path(fallback)).log_context;
}

}  // namespace runtime

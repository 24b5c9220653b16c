// Stop requests on POSIX: the terminate signal, and the terminal's interrupt.

#include "platform/stop_request.h"

#include <atomic>

#include <signal.h>

namespace platform {

namespace {

// A signal handler reaches nothing but process-wide state.
std::atomic<StopRequestListener::Callback> active_callback{nullptr};
static_assert(std::atomic<StopRequestListener::Callback>::is_always_lock_free);

void on_stop_signal(int) {
  if (const StopRequestListener::Callback callback = active_callback.load()) {
    callback();
  }
}

}  // namespace

struct StopRequestListener::State {
  Callback previous_callback = nullptr;
  struct sigaction previous_terminate {};
  struct sigaction previous_interrupt {};
  bool terminate_taken = false;
  bool interrupt_taken = false;
};

bool request_process_stop(std::int64_t pid) {
  return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

StopRequestListener::StopRequestListener(Callback on_stop) : state_(std::make_unique<State>()) {
  state_->previous_callback = active_callback.exchange(on_stop);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // A read or write the signal cut into goes on by itself, as it did under
  // the default handlers of std::signal.
  action.sa_flags = SA_RESTART;
  state_->terminate_taken = ::sigaction(SIGTERM, &action, &state_->previous_terminate) == 0;
  state_->interrupt_taken = ::sigaction(SIGINT, &action, &state_->previous_interrupt) == 0;
}

StopRequestListener::~StopRequestListener() {
  if (state_->terminate_taken) {
    ::sigaction(SIGTERM, &state_->previous_terminate, nullptr);
  }
  if (state_->interrupt_taken) {
    ::sigaction(SIGINT, &state_->previous_interrupt, nullptr);
  }
  active_callback.store(state_->previous_callback);
}

bool StopRequestListener::listening() const {
  return state_->terminate_taken;
}

}  // namespace platform

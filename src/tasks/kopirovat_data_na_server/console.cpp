#include "tasks/kopirovat_data_na_server/console.h"

#include "platform/platform.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

namespace tasks::kopirovat_data_na_server {

namespace {

// The request the signals are routed to while a scope is alive; a signal
// handler can reach nothing but such a process-wide pointer.
std::atomic<const runtime::StopRequest*> signalled_request{nullptr};
static_assert(std::atomic<const runtime::StopRequest*>::is_always_lock_free);

using Handler = void (*)(int);
Handler previous_interrupt = SIG_DFL;
Handler previous_terminate = SIG_DFL;

// Only async-signal-safe calls here: the flag, and one raw write of a text
// made before any signal could arrive.
const std::string& notice_bytes() {
  static const std::string bytes = "\n" + std::string(STOP_NOTICE) + "\n";
  return bytes;
}

void on_stop_signal(int) {
  const runtime::StopRequest* request = signalled_request.load();
  if (request == nullptr || request->requested()) {
    return;
  }
  request->request();
  platform::write_standard_output_raw(notice_bytes());
}

}  // namespace

StopRequestScope::StopRequestScope(const runtime::StopRequest& stop) : stop_(stop) {
  notice_bytes();
  signalled_request.store(&stop_);
  previous_interrupt = std::signal(SIGINT, on_stop_signal);
  previous_terminate = std::signal(SIGTERM, on_stop_signal);
}

StopRequestScope::~StopRequestScope() {
  std::signal(SIGINT, previous_interrupt == SIG_ERR ? SIG_DFL : previous_interrupt);
  std::signal(SIGTERM, previous_terminate == SIG_ERR ? SIG_DFL : previous_terminate);
  signalled_request.store(nullptr);
}

bool standard_output_is_terminal() {
  return platform::standard_output_is_terminal();
}

int terminal_width() {
  int columns = 0;
  if (const auto value = platform::get_env("COLUMNS")) {
    try {
      columns = std::stoi(*value);
    } catch (const std::exception&) {
      columns = 0;
    }
  }
  if (columns <= 0) {
    columns = platform::terminal_columns();
  }
  if (columns <= 0) {
    return 120;
  }
  return columns < 10 ? 10 : columns;
}

bool enable_escape_sequences() {
#if defined(_WIN32)
  return platform::enable_windows_virtual_terminal_processing();
#else
  return true;
#endif
}

}  // namespace tasks::kopirovat_data_na_server

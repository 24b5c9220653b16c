#include "tasks/kopirovat_data_na_server/console.h"

#include "platform/platform.h"
#include "platform/stop_request.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace tasks::kopirovat_data_na_server {

namespace {

// The request the stop requests are routed to while a scope is alive; the
// listener's callback (a signal handler on POSIX) can reach nothing but such
// a process-wide pointer.
std::atomic<const runtime::StopRequest*> signalled_request{nullptr};
static_assert(std::atomic<const runtime::StopRequest*>::is_always_lock_free);

// Only what is safe in a signal handler: the flag, and one raw write of a
// text made before any request could arrive. On Windows the callback runs on
// another thread; the exchange lets one notice through when a console's
// Ctrl+C and the launcher's request come together.
const std::string& notice_bytes() {
  static const std::string bytes = "\n" + std::string(STOP_NOTICE) + "\n";
  return bytes;
}

std::atomic<bool> notice_written{false};

void on_stop_request() {
  const runtime::StopRequest* request = signalled_request.load();
  if (request == nullptr || request->requested()) {
    return;
  }
  request->request();
  if (!notice_written.exchange(true)) {
    platform::write_standard_output_raw(notice_bytes());
  }
}

}  // namespace

StopRequestScope::StopRequestScope(const runtime::StopRequest& stop)
    : stop_(stop), previous_(signalled_request.load()) {
  notice_bytes();
  notice_written.store(stop_.requested());
  signalled_request.store(&stop_);
  listener_ = std::make_unique<platform::StopRequestListener>(on_stop_request);
}

StopRequestScope::~StopRequestScope() {
  // The listener first: once it has gone, no request can reach the
  // pointer to this scope's request any more.
  listener_.reset();
  signalled_request.store(previous_);
}

bool standard_output_is_terminal() {
  return platform::standard_output_is_terminal();
}

int terminal_width() {
  int columns = 0;
  if (const auto value = platform::get_env("COLUMNS")) {
    try {
      // "80x" gives 80; text without a leading number throws, and the terminal is asked instead.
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

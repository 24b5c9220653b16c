#include "tasks/kopirovat_data_na_server/console.h"

#include "platform/platform.h"

#include <csignal>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tasks::kopirovat_data_na_server {

namespace {

volatile std::sig_atomic_t stop_flag = 0;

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
  if (stop_flag) {
    return;
  }
  stop_flag = 1;
  const std::string& bytes = notice_bytes();
#if defined(_WIN32)
  (void)_write(1, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
  (void)!::write(STDOUT_FILENO, bytes.data(), bytes.size());
#endif
}

}  // namespace

StopRequestScope::StopRequestScope() {
  stop_flag = 0;
  notice_bytes();
  previous_interrupt = std::signal(SIGINT, on_stop_signal);
  previous_terminate = std::signal(SIGTERM, on_stop_signal);
}

StopRequestScope::~StopRequestScope() {
  std::signal(SIGINT, previous_interrupt == SIG_ERR ? SIG_DFL : previous_interrupt);
  std::signal(SIGTERM, previous_terminate == SIG_ERR ? SIG_DFL : previous_terminate);
}

bool stop_requested() { return stop_flag != 0; }

bool standard_output_is_terminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stdout)) != 0;
#else
  return ::isatty(STDOUT_FILENO) == 1;
#endif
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
#if !defined(_WIN32)
  if (columns <= 0) {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
      columns = size.ws_col;
    }
  }
#endif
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

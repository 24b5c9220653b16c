/*
 * Turns interrupt and terminate signals into a flag that running code polls, and answers questions
 * about the terminal. StopRequestScope installs one handler for both signals; the first signal
 * sets the flag and writes the notice, later ones do nothing. The flag keeps its value after the
 * scope ends and is cleared when the next one begins.
 */
#include "tasks/kopirovat_data_na_server/console.h"

#include "platform/platform.h"

#include <csignal>
#include <cstdio>
#include <string>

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
  platform::write_standard_output_raw(notice_bytes());
}

}  // namespace

StopRequestScope::StopRequestScope() {
  stop_flag = 0;
  // Called only to build the static text before the handlers are installed, since a signal handler
  // must not allocate memory.
  notice_bytes();
  previous_interrupt = std::signal(SIGINT, on_stop_signal);
  previous_terminate = std::signal(SIGTERM, on_stop_signal);
}

StopRequestScope::~StopRequestScope() {
  // SIG_ERR means that installing failed; it is no handler that could be put back.
  std::signal(SIGINT, previous_interrupt == SIG_ERR ? SIG_DFL : previous_interrupt);
  std::signal(SIGTERM, previous_terminate == SIG_ERR ? SIG_DFL : previous_terminate);
}

bool stop_requested() {
  return stop_flag != 0;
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

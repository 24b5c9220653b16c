/*
 * Checks the address, hands it to the program named in the environment or else to the system's
 * handler, and rethrows the errors caught from either as BrowserError with the same text.
 */
#include "platform/browser.h"

#include "platform/desktop.h"
#include "platform/platform.h"

namespace platform {

void open_web_address(const std::string& address) {
  if (!is_web_address(address)) {
    throw BrowserError("Adresa není webová adresa http(s).");
  }
  const auto recorder = get_env(BROWSER_OVERRIDE_ENV);
  // A variable that is set but empty counts as unset.
  if (recorder && !recorder->empty()) {
    ProcessLaunch process_launch;
    process_launch.program = *recorder;
    process_launch.args = {address};
    process_launch.stdio = ChildStdio::null_all;
    try {
      start_process(process_launch)->detach();
    } catch (const std::exception& error) {
      throw BrowserError(error.what());
    }
    return;
  }
  // The system's handler of an http(s) address is the default browser.
  try {
    open_with_system(address);
  } catch (const DesktopError& error) {
    throw BrowserError(error.what());
  }
}

}  // namespace platform

// The box of the start-failure path. It may be needed before any Qt
// application exists; the shared error box brings a short-lived one then.

#include "gui/message_box.h"
#include "launcher/startup.h"

namespace launcher {

bool show_startup_error_box(const std::string& message) {
  return gui::show_error_box_without_window(std::string(STARTUP_FAILURE_CAPTION), message);
}

}  // namespace launcher

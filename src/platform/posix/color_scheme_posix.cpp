#include "platform/color_scheme.h"

namespace platform {

std::optional<bool> apps_use_light_theme() {
  // The desktop portal answers this on Linux, over the session bus the GUI
  // already holds.
  return std::nullopt;
}

}  // namespace platform

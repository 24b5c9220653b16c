// The entry of the desktop module: the one symbol the platform layer looks up.

#include "platform/x11/desktop_backend.h"

namespace platform::x11 {
DesktopBackend* make_x11_desktop();
}

// The name must equal platform::x11::DESKTOP_BACKEND_FACTORY_SYMBOL.
extern "C" __attribute__((visibility("default"))) platform::x11::DesktopBackend* tarvo_desktop_create_backend_v1() {
  return platform::x11::make_x11_desktop();
}

#pragma once

// The error box of a start that fails before any window exists, and whether a
// graphical display can be reached at all. Standard types only, like the rest
// of the platform layer.

#include <string>

namespace platform {

// Windows: a MessageBoxW without owner, error icon and OK button, waiting
// until it is closed; true once it was shown. Other systems have no native box
// of this kind and return false, so that the caller can use its own.
bool show_native_error_box(const std::string& caption, const std::string& text);

// Whether a window would reach a user: on Linux, a Wayland or X display whose
// socket accepts a connection (Qt ends the process when it cannot connect, so
// this is asked first). Always true on Windows.
bool gui_display_reachable();

}  // namespace platform

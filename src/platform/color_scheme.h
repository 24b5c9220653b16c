#pragma once

// Whether the user asked the system for light or dark applications.

#include <optional>

namespace platform {

// Windows: the value AppsUseLightTheme of the user's key
// Software/Microsoft/Windows/CurrentVersion/Themes/Personalize (true when
// light).
// Absent when the value is missing, and on systems where the desktop's own
// service answers instead (Linux: the desktop portal, asked by the GUI).
// A registry read: quick enough for a timer on the GUI thread.
std::optional<bool> apps_use_light_theme();

}  // namespace platform

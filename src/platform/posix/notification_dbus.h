#pragma once

// org.freedesktop.Notifications on the session bus, through libdbus. Part of
// the desktop module only, so that no process links the bus library at start.

#include <chrono>
#include <string>

namespace platform::dbus {

// Notify(app, 0, "", title, message, [], {}, display time); throws
// platform::DesktopError with the bus's reason when no notification server
// answers within a few seconds.
void notify(const std::string& title, const std::string& message, std::chrono::milliseconds display_time);

}  // namespace platform::dbus

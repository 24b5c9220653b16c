#pragma once

// The desktop as a person sees it: the primary screen and its work area, the
// top-level windows with their titles, moving them, looking at the screen and
// using the mouse, handing a path to the system, and short notifications.
// Standard types only, like platform.h; coordinates are pixels of the primary
// screen with the origin at its top left.
//
// Windows calls the system directly. On Linux the screen, window, mouse and
// notification calls live in the module libtarvo-desktop beside the executable
// (Xlib, XTest and the session bus), loaded on the first call, so that the
// many processes that never touch the desktop do not pay for those libraries
// at start. Every call that needs the display throws DesktopError when it
// cannot be reached.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class DesktopError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// Edges as Windows gives them: right and bottom lie just outside.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// Size of the primary screen (GetSystemMetrics 0 and 1 / the X screen).
ScreenSize screen_size();

// The part of the primary screen that the taskbar and docks leave free
// (SPI_GETWORKAREA / _NET_WORKAREA of the current desktop). Without a window
// manager there is no such area, and the whole screen is given.
Rect work_area();

// Opaque handle of a top-level window (HWND / X window id).
using WindowHandle = std::uint64_t;

struct WindowInfo {
  WindowHandle handle = 0;
  std::string title;  // UTF-8; empty when the window has none
  bool visible = false;
};

// Every top-level window, in the system's order (EnumWindows; on X11 the
// window manager's client list, else the children of the root window).
std::vector<WindowInfo> top_level_windows();

// Moves and resizes the window, asking it to repaint (MoveWindow). The outer
// rectangle, frame included, is what is placed. False when the window is gone.
bool move_window(WindowHandle window, int x, int y, int width, int height);

// The outer rectangle of the window in screen pixels (GetWindowRect; on X11
// the client area widened by the frame that the window manager announces).
// Throws DesktopError when the window is gone.
Rect window_rect(WindowHandle window);

// Pixels of a screen region, top row first, four bytes per pixel in the order
// blue, green, red, unused (what GDI and 24-bit X visuals give).
struct Screenshot {
  int left = 0;  // where the first pixel lies on the screen
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;

  // One pixel as 0xRRGGBB; x and y count from the first pixel.
  std::uint32_t rgb_at(int x, int y) const {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return (std::uint32_t{bgra[i + 2]} << 16) | (std::uint32_t{bgra[i + 1]} << 8) | std::uint32_t{bgra[i]};
  }
};

// A region of the screen. The part outside the screen is cut off, so the
// result may be smaller than asked and starts where the region meets the
// screen; a region wholly outside throws DesktopError.
Screenshot capture_screen(int left, int top, int width, int height);

enum class MouseButton { left, right };

void mouse_move(int x, int y);
// Press and release at the current pointer position (SendInput / XTest).
void mouse_click(MouseButton button);

// Hands a folder or file to the system's own handler, as a double click would
// (the shell's open verb, which shows folders in Explorer / xdg-open). Returns
// at once; throws DesktopError when the handler cannot be started.
void open_with_system(const std::string& path);

// A short desktop notification (a tray balloon / org.freedesktop.Notifications).
// Throws DesktopError with the reason when it cannot be shown. On Windows the
// call keeps the balloon's tray icon for the display time and returns then.
void show_notification(const std::string& title, const std::string& message, std::chrono::milliseconds display_time);

// One echo request with the system's ping: the program (Windows: by its full
// path in the system folder; POSIX: "ping" on the user's PATH), its arguments
// and the text that its output holds when an answer came ("TTL=" / "ttl=").
// Windows: throws std::runtime_error when the system does not name its folder.
struct PingCommand {
  std::string program;
  std::vector<std::string> args;
  std::string answer_marker;
};
PingCommand ping_command(const std::string& address);

// Lets the given process bring its window to the front. Windows refuses the
// foreground to a process in the background unless the foreground one allows
// it; X11 and Wayland have no such rule, so there it does nothing.
void allow_foreground_for(std::int64_t process_id);

}  // namespace platform

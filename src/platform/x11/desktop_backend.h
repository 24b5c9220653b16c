#pragma once

// What the desktop module libtarvo-desktop gives the Linux platform layer.
// The module and the executable are built together by the same compiler, so
// the interface may pass standard types; its one C symbol is the factory.

#include "platform/desktop.h"

namespace platform::x11 {

class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;
  DesktopBackend() = default;
  DesktopBackend(const DesktopBackend&) = delete;
  DesktopBackend& operator=(const DesktopBackend&) = delete;

  virtual ScreenSize screen_size() = 0;
  virtual Rect work_area() = 0;
  virtual std::vector<WindowInfo> top_level_windows() = 0;
  virtual bool move_window(WindowHandle window, int x, int y, int width, int height) = 0;
  virtual Rect window_rect(WindowHandle window) = 0;
  virtual Screenshot capture_screen(int left, int top, int width, int height) = 0;
  virtual void mouse_move(int x, int y) = 0;
  virtual void mouse_click(MouseButton button) = 0;
  virtual void show_notification(const std::string& title, const std::string& message,
                                 std::chrono::milliseconds display_time) = 0;
};

// Made by the module on the first desktop call and kept for the process's life.
using DesktopBackendFactory = DesktopBackend* (*)();
inline constexpr const char* DESKTOP_BACKEND_FACTORY_SYMBOL = "tarvo_desktop_create_backend_v1";
inline constexpr const char* DESKTOP_MODULE_FILE = "libtarvo-desktop.so";

}  // namespace platform::x11

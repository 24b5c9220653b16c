#pragma once

// A virtual X display of the test's own: Xvfb on a display number that the
// server picks itself (-displayfd), reachable only through its local socket,
// with DISPLAY pointing at it for this process and its children until the end
// of the object. Helper windows and the program under test meet there, so
// tests never see each other's windows.

#include "support/scoped_env.h"

#include <QProcess>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class XvfbDisplay {
 public:
  explicit XvfbDisplay(int width = 1280, int height = 800);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N", or empty when the server did not start (the constructor reports it
  // as a test failure).
  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_;
  int height_;
  std::string name_;
  QProcess server_;
  ScopedEnv env_;
};

// A plain Xlib window of the helper program tarvo-test-window on the current
// display; the title goes into _NET_WM_NAME as UTF-8.
struct TestWindowOptions {
  std::string title;
  int x = 0;
  int y = 0;
  int width = 200;
  int height = 150;
  std::string colour = "808080";  // RRGGBB
  bool mapped = true;
  std::filesystem::path click_log{};  // each button press: "<button> <x> <y>" in window pixels
  // No window: the display's window manager, which refuses to move or resize
  // any window (see desktop_test_window.cpp).
  bool refusing_window_manager = false;
};

class TestWindow {
 public:
  explicit TestWindow(const TestWindowOptions& options);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // The X window id, 0 when the helper did not come up.
  std::uint64_t id() const { return id_; }
  // Ends the helper and waits until its window is gone.
  void close();

 private:
  QProcess process_;
  std::uint64_t id_ = 0;
};

// The first line a helper process prints (without its line end), waiting up
// to the limit; empty when none came.
QByteArray first_output_line(QProcess& process, std::chrono::milliseconds limit);

// The helper program, for tests that hand it to a child (a fake xdg-open).
std::filesystem::path test_window_program();

// The lines of a click log, waiting up to the limit until it has at least
// `count` of them.
std::vector<std::string> wait_for_lines(const std::filesystem::path& file, std::size_t count,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace test_support

#pragma once

// Follows the system's wish for light or dark applications while the
// technician's choice is "podle systému": on Windows the apps' light-theme
// value (read by the platform layer on a timer), on Linux the desktop
// portal's colour scheme (asked once, then told of every change). Nothing
// here waits: the portal's answer arrives through the event loop.

#include <QObject>
#include <QTimer>

#include <optional>

namespace launcher {

class SystemThemeWatcher : public QObject {
  Q_OBJECT

 public:
  explicit SystemThemeWatcher(QObject* parent = nullptr);

  // Absent until the system has answered, or when it has no wish.
  std::optional<bool> prefers_dark() const { return prefers_dark_; }
  // Starts following; later calls do nothing.
  void start();

 signals:
  void changed();

 private:
  void set_prefers_dark(std::optional<bool> dark);
  void poll_platform();

  std::optional<bool> prefers_dark_;
  bool started_ = false;
  QTimer poll_;
};

// The portal's colour-scheme value: 1 prefers dark, 2 prefers light, anything
// else (0, no preference) none.
std::optional<bool> portal_scheme_prefers_dark(unsigned value);

}  // namespace launcher

// The box of the start-failure path. It may be needed before any Qt
// application exists, so on Linux it brings a short-lived one of its own.

#include "launcher/message_box.h"
#include "launcher/startup.h"

#include "platform/error_box.h"
#include "platform/platform.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <memory>

namespace launcher {

namespace {

// offscreen and minimal draw nowhere a user could see: a box there would only
// wait for an answer that never comes.
bool platform_plugin_shows_windows() {
  const auto plugin = platform::get_env("QT_QPA_PLATFORM");
  if (!plugin) {
    return true;
  }
  const QString name = QString::fromStdString(*plugin).trimmed().toLower();
  return !(name.startsWith(QLatin1String("offscreen")) || name.startsWith(QLatin1String("minimal")));
}

}  // namespace

bool show_startup_error_box(const std::string& message) {
  const QString caption = QString::fromUtf8(STARTUP_FAILURE_CAPTION.data(), static_cast<int>(STARTUP_FAILURE_CAPTION.size()));
  const QString text = QString::fromStdString(message);
  if (MessageBox::scripted()) {
    MessageBox::critical(nullptr, caption, text);
    return true;
  }
  if (platform::show_native_error_box(std::string(STARTUP_FAILURE_CAPTION), message)) {
    return true;
  }
  if (!platform_plugin_shows_windows() || !platform::gui_display_reachable()) {
    return false;
  }
  std::unique_ptr<QApplication> own_app;
  if (QCoreApplication::instance() != nullptr && qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    return false;  // a console application cannot show a box
  }
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "tarvo-launcher";
    static char* argv[] = {name, nullptr};
    own_app = std::make_unique<QApplication>(argc, argv);
  }
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
  box.exec();
  return true;
}

}  // namespace launcher

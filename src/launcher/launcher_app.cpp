#include "launcher/launcher_app.h"

#include "gui/message_box.h"
#include "launcher/launcher_config.h"
#include "launcher/launcher_window.h"
#include "launcher/single_instance.h"
#include "launcher/startup.h"
#include "launcher/window_state.h"
#include "platform/color_scheme.h"
#include "runtime/errors.h"
#include "runtime/path_registry.h"
#include "runtime/qt_message_log.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"
#include "ui_material3/apply.h"
#include "ui_material3/base_window.h"
#include "ui_material3/start_warmup.h"
#include "ui_material3/theme.h"

#include <QApplication>
#include <QFont>

#include <cstdio>
#include <optional>

namespace launcher {

int run_launcher(int argc, char** argv) {
  std::optional<QApplication> app;
  // Declared after the application object, so that it is done with it first.
  ui_material3::StartWarmup warmup;
  try {
    if (launch_setup_wizard_if_main_config_missing()) {
      return 0;
    }
    const Json start_config = start_config_from(startup_self_check());
    LauncherInstance instance = claim_launcher_instance();
    if (!instance.lock) {
      return 0;
    }

    runtime::install_qt_message_log(runtime::QtLogLines::launcher);
    app.emplace(argc, argv);
    ui_material3::install_qt_translations(
        *app, QString::fromStdString(runtime::path_to_utf8(runtime::get_runtime_root() /
                                                           std::string(ui_material3::QT_TRANSLATIONS_FOLDER))));
    // The window class (X11) and application id (Wayland) the desktop entry
    // of a Linux installation names, whatever the executable is called.
    QApplication::setApplicationName(QStringLiteral("tarvo-launcher"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tarvo-launcher"));
    ThemeSettings theme = theme_settings(start_config);
    // The technician's own choice wins over the shipped configuration's.
    // "podle systému" takes the system's answer where it is quick to have
    // (the registry); the window follows the desktop's answer when it comes.
    const std::optional<bool> light = platform::apps_use_light_theme();
    theme.theme_mode = ui_material3::mode_for_choice(
        load_theme_choice(window_state_path()), light ? std::optional<bool>(!*light) : std::nullopt, theme.theme_mode);
    // The two families of the theme, with the style hint the window gives
    // its monospace text.
    ui_material3::install_font_fallbacks(theme.font_family, theme.mono_font);
    QFont mono_font(QString::fromStdString(theme.mono_font));
    mono_font.setStyleHint(QFont::Monospace);
    warmup.application_ready({QFont(QString::fromStdString(theme.font_family)), mono_font});
    gui::apply_application_icon();
    warmup.wait_for_fonts();
    ui_material3::apply_material3(*app, theme.theme_mode, theme.accent, theme.density, theme.font_family,
                                  theme.mono_font);

    LauncherQt window(start_config);
    RaiseRequests raise_requests(instance.raise_request, [&window] {
      window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
      window.show();
      window.raise();
      window.activateWindow();
    });
    window.show();
    return app->exec();
  } catch (const StartupAborted& aborted) {
    return aborted.code;
  } catch (const runtime::RegistryError& error) {
    // The self-check passed, so the registry broke while the window started:
    // a start failure like any other.
    try {
      fail_startup(error.what());
    } catch (const StartupAborted& aborted) {
      return aborted.code;
    }
  }
}

}  // namespace launcher

#include "wizard/wizard_app.h"

#include "platform/error_box.h"
#include "runtime/errors.h"
#include "runtime/json_file.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/text.h"
#include "ui_material3/apply.h"
#include "wizard/setup_wizard.h"
#include "wizard/setup_wizard_window.h"
#include "wizard/wizard_dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace wizard {

namespace {

// offscreen and minimal draw where nobody can see: a window or box there
// would only wait for answers that never come, so they count as no display.
bool platform_plugin_shows_windows() {
  const char* plugin = std::getenv("QT_QPA_PLATFORM");
  if (plugin == nullptr) return true;
  const QString name = QString::fromUtf8(plugin).trimmed().toLower();
  return !(name.startsWith(QLatin1String("offscreen")) || name.startsWith(QLatin1String("minimal")));
}

bool display_needed_and_missing() {
  return platform_plugin_shows_windows() && !platform::gui_display_reachable();
}

void print_error(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void show_bootstrap_box(const std::string& text) {
  const QString caption = QString::fromUtf8(BOOTSTRAP_ERROR_CAPTION);
  if (WizardDialogs::scripted()) {
    WizardDialogs::critical(nullptr, caption, QString::fromStdString(text));
    return;
  }
  if (platform::show_native_error_box(BOOTSTRAP_ERROR_CAPTION, text)) return;
  if (!platform_plugin_shows_windows() || !platform::gui_display_reachable()) return;
  std::unique_ptr<QApplication> own;
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "setup_wizard";
    static char* argv[] = {name, nullptr};
    own = std::make_unique<QApplication>(argc, argv);
  }
  WizardDialogs::critical(nullptr, caption, QString::fromStdString(text));
}

std::string ui_text(const Json& ui, const char* key, const char* fallback) {
  const auto found = ui.find(key);
  if (found == ui.end() || !found->is_string() || runtime::is_blank(found->get<std::string>())) return fallback;
  return runtime::trim(found->get<std::string>());
}

}  // namespace

int run_setup_wizard(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const ParsedArguments parsed = parse_wizard_arguments(args);
  if (parsed.exit_status) {
    std::fputs(parsed.output.c_str(), stdout);
    std::fputs(parsed.error.c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    return *parsed.exit_status;
  }
  runtime::bootstrap_script_logging(argc > 0 ? argv[0] : "setup_wizard", true);

  Json template_config;
  try {
    template_config = load_template_config();
  } catch (const std::exception& error) {
    runtime::log_err(std::string("Setup wizard bootstrap failed: ") + error.what());
    try {
      show_bootstrap_box(error.what());
    } catch (...) {
    }
    return 1;
  }

  if (display_needed_and_missing()) {
    print_error("❌ Setup wizard potrebuje graficky displej, zadny neni dostupny.");
    return 1;
  }
  QApplication app(argc, argv);
  try {
    const fs::path icon = runtime::icon_file_path("icon_file", {}, false);
    if (QFileInfo(QString::fromStdString(runtime::path_to_utf8(icon))).isFile()) {
      QApplication::setWindowIcon(QIcon(QString::fromStdString(runtime::path_to_utf8(icon))));
    }
  } catch (const std::exception&) {
    // A broken registry costs the window its icon, nothing more.
  }
  const auto ui_found = template_config.find("ui");
  const Json ui = ui_found != template_config.end() && ui_found->is_object() ? *ui_found : Json::object();
  ui_material3::apply_material3(app, ui_text(ui, "theme_mode", "dark"), ui_text(ui, "accent", "#6750A4"),
                                ui_text(ui, "density", "comfortable"), ui_text(ui, "font_family", "Segoe UI"),
                                ui_text(ui, "mono_font", "Consolas"));

  SetupWizardWindow window(initial_data_root(parsed.arguments), parsed.arguments.migrate_legacy);
  window.show();
  return app.exec();
}

}  // namespace wizard

#include "wizard/wizard_app.h"

#include "gui/message_box.h"
#include "platform/error_box.h"
#include "runtime/errors.h"
#include "runtime/json_file.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/qt_message_log.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"
#include "ui_material3/apply.h"
#include "wizard/setup_wizard.h"
#include "wizard/setup_wizard_window.h"
#include "wizard/wizard_text.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace wizard {

namespace {

// Asked before QApplication is constructed, since Qt aborts the process when its platform plugin
// cannot reach a display. A plugin that shows no windows passes without one.
bool display_needed_and_missing() {
  return gui::platform_plugin_shows_windows() && !platform::gui_display_reachable();
}

void print_error(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// A missing, non-string or blank value gives the fallback, and other text is trimmed: " dark "
// becomes "dark". The type check stands before the reads so that they only meet strings.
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
      gui::show_error_box_without_window(BOOTSTRAP_ERROR_CAPTION, error.what());
    } catch (...) {
    }
    return 1;
  }

  if (display_needed_and_missing()) {
    print_error("❌ Setup wizard potrebuje graficky displej, zadny neni dostupny.");
    return 1;
  }
  runtime::install_qt_message_log(runtime::QtLogLines::task);
  QApplication app(argc, argv);
  ui_material3::install_qt_translations(
      app, path_qtext(runtime::get_runtime_root() / std::string(ui_material3::QT_TRANSLATIONS_FOLDER)));
  gui::apply_application_icon();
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

#include "wizard/setup_wizard_window.h"

#include "gui/message_box.h"
#include "platform/desktop.h"
#include "runtime/log_utils.h"
#include "runtime/runtime_roots.h"
#include "ui_material3/widgets.h"
#include "wizard/wizard_feedback.h"
#include "wizard/wizard_form.h"
#include "wizard/wizard_google_flow.h"
#include "wizard/wizard_save_flow.h"
#include "wizard/wizard_text.h"

#include <QPushButton>

namespace wizard {

namespace {

// Takes the flag as a parameter because it runs while the base class is being constructed, before
// migration_mode_ has a value.
QString subtitle_for(bool migration_mode) {
  if (migration_mode) {
    return QStringLiteral(
        "Launcher zatim bezi v legacy layoutu vedle EXE. Wizard pripravi novy data root, bezpecne do nej zkopiruje "
        "legacy data a prepne aplikaci na novy layout.");
  }
  return QStringLiteral(
      "Chybi Technik/config.json, takze launcher misto hlavniho UI spousti setup wizard. Po ulozeni wizard "
      "pripravi data root, config a Google key.");
}

}  // namespace

SetupWizardWindow::SetupWizardWindow(const std::optional<fs::path>& initial_data_root, bool migration_mode,
                                     QWidget* parent, runtime::Services outside)
    : ui_material3::BaseWindow(runtime::qtext(APP_TITLE) + QStringLiteral(" - prvni nastaveni"),
                               subtitle_for(migration_mode), gui::application_icon_path(), false, parent),
      migration_mode_(migration_mode),
      form_(std::make_unique<WizardForm>(this, initial_data_root)) {
  setMinimumSize(980, 760);
  resize(1160, 880);
  content_layout()->addWidget(form_->build_page(), 1);
  feedback_ = std::make_unique<WizardFeedback>(this, form_->wizard_log(), status_bar());
  google_ = std::make_unique<GoogleFlow>(*form_, *feedback_, std::move(outside));
  save_flow_ = std::make_unique<SaveFlow>(*form_, *google_, *feedback_, migration_mode_);
  connect_actions();
  form_->fill_initial_values();
  feedback_->set_status(QStringLiteral("Pripraveno k vyplneni setupu."), false);
  write_log_header();
  form_->focus_first_field();
}

// Defaulted here, where the helper types are complete, as unique_ptr needs for deletion. Members
// are destroyed in reverse order of declaration, so the save and the Google steps go before the
// feedback and the form they refer to.
SetupWizardWindow::~SetupWizardWindow() = default;

void SetupWizardWindow::connect_actions() {
  // Finds the button by its key in the form. Passing the window as the context object makes Qt
  // drop the connection when the window is destroyed, so no action runs on a dead pointer.
  const auto on_click = [this](const char* button, auto action) {
    connect(form_->action_button(button), &QPushButton::clicked, this, action);
  };
  on_click("legacy_google", [this] { google_->show_legacy_google_notice(); });
  on_click("import_bundle", [this] { google_->import_google_bundle(); });
  on_click("finalize_google", [this] { google_->finalize_google_runtime_from_button(); });
  on_click("open_technik", [this] { open_technik_folder(); });
  on_click("save", [this] { save(false); });
  on_click("save_and_launch", [this] { save(true); });
}

// The paths are a snapshot taken at startup; a folder changed in the form later does not alter
// these lines.
void SetupWizardWindow::write_log_header() {
  const LayoutPaths layout = form_->current_layout_paths();
  const LocalFolderPaths local = build_local_folder_paths(form_->folders_root());
  runtime::log_header("SETUP WIZARD");
  const QString rule(80, QLatin1Char('='));
  feedback_->log(LogLevel::step, rule);
  feedback_->log(LogLevel::step, QStringLiteral("SETUP WIZARD"));
  feedback_->log(LogLevel::step, rule);
  feedback_->log(LogLevel::sys, QStringLiteral("Runtime root: ") + path_qtext(runtime::get_runtime_root()));
  feedback_->log(LogLevel::sys, QStringLiteral("Data root: ") + path_qtext(layout.data_root));
  feedback_->log(LogLevel::sys, QStringLiteral("Pracovni slozky root: ") + path_qtext(local.folders_root_path));
  feedback_->log(LogLevel::sys, QStringLiteral("Klienti target: ") + path_qtext(local.klienti_path));
  feedback_->log(LogLevel::sys,
                 QStringLiteral("Fotky z mobilu target: ") + path_qtext(local.fotky_mobil_external_path));
  feedback_->log(LogLevel::sys, QStringLiteral("Config output: ") + path_qtext(layout.config_output_path));
  feedback_->log(LogLevel::sys, QStringLiteral("Google key target: ") + path_qtext(layout.google_key_dest_path));
}

// Any outcome but not_saved returns true. With saved_and_started the window also closes, which by
// Qt's default ends the event loop when it is the last one visible; a save without a started
// launcher leaves it open.
bool SetupWizardWindow::save(bool launch_after) {
  const SaveFlow::Outcome outcome = save_flow_->save(launch_after);
  if (outcome == SaveFlow::Outcome::saved_and_started) close();
  return outcome != SaveFlow::Outcome::not_saved;
}

void SetupWizardWindow::open_technik_folder() {
  const fs::path folder = form_->current_layout_paths().technik_root;
  try {
    // Creating the folder first lets the button work before anything was saved; a folder that
    // already exists is not an error.
    fs::create_directories(folder);
    platform::open_with_system(runtime::path_to_utf8(folder));
    feedback_->log(LogLevel::sys, QStringLiteral("Oteviram slozku Technik: ") + path_qtext(folder));
  } catch (const std::exception& error) {
    // Failures of both creating and opening end here, because an exception must not leave a slot
    // and travel through Qt's event loop.
    feedback_->report_failure({{},
                               QStringLiteral("Nepodarilo se otevrit slozku Technik: ") + error_text(error),
                               {},
                               gui::BoxKind::warning,
                               QStringLiteral("Nelze otevrit slozku"),
                               QStringLiteral("Slozku Technik se nepodarilo otevrit:\n") + error_text(error)});
  }
}

}  // namespace wizard

#pragma once

// SetupWizardWindow: the wizard's one window, a scrolling page of cards on
// which the technician fills in identity, Google access, folders, server and
// services, and saves. Several fields follow others live (the SMS signature,
// the customer and photo folders, the VPN address and server paths); the log
// at the bottom says what the wizard checked and where it wrote.

#include "gui/message_box.h"
#include "ui_material3/base_window.h"
#include "wizard/google_runtime.h"
#include "wizard/setup_wizard.h"
#include "wizard/wizard_save.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace wizard {

inline constexpr int WIZARD_LOG_MAX_LINES = 3000;

class SetupWizardWindow : public ui_material3::BaseWindow {
  Q_OBJECT

 public:
  explicit SetupWizardWindow(const std::optional<fs::path>& initial_data_root = std::nullopt,
                             bool migration_mode = false, QWidget* parent = nullptr);

  // --- fields ------------------------------------------------------------------
  QLineEdit* text_field(const std::string& key) const;
  QCheckBox* switch_field(const std::string& key) const;
  QSpinBox* number_field(const std::string& key) const;
  QLineEdit* preview_field(const std::string& key) const;
  QLineEdit* data_root_field() const { return data_root_field_; }
  QLineEdit* bundle_path_field() const { return bundle_path_field_; }
  QLabel* google_key_status_label() const { return google_key_status_; }
  QLabel* google_bundle_status_label() const { return google_bundle_status_; }
  QLabel* services_status_label() const { return services_status_; }
  QLabel* intro_paths_label() const { return intro_paths_; }
  ui_material3::M3LogConsole* wizard_log() const { return log_; }
  ui_material3::M3Button* action_button(const std::string& name) const;

  fs::path initial_data_root() const { return initial_data_root_; }
  fs::path selected_data_root() const;
  LayoutPaths current_layout_paths() const;
  bool migration_mode() const { return migration_mode_; }
  const Json& template_config() const { return template_config_; }
  const GoogleRuntimeContext& google_runtime_context() const { return context_; }
  bool manual_signature_override() const { return signature_override_; }
  int guard_depth() const { return guard_; }
  FormValues form_values() const;

  // --- actions -----------------------------------------------------------------
  enum class LogLevel { step, sys, ok, warn, err };
  void append_log(LogLevel level, const QString& message);
  // A failure told in every place it is told: the log file (when a line is
  // given), the window's log, the status line (when given) and a box.
  struct FailureReport {
    std::string file_line;
    QString window_line;
    QString status;
    gui::BoxKind box = gui::BoxKind::critical;
    QString box_title;
    QString box_text;
  };
  void report_failure(const FailureReport& report);
  // The checked form, or nothing (reported, or declined after the warnings).
  std::optional<NormalizedForm> validated_form();
  // The log lines of a finished save.
  void log_saved(const SaveOutcome& outcome, const std::string& mailbox);
  // True when the configuration was written.
  bool save(bool launch_after);
  void open_technik_folder();
  void import_google_bundle();
  bool import_google_bundle_from(const fs::path& path);
  // The configuration with the runtime merged in, or the current data when no
  // handshake is required. Throws UserError with the reason when interactive
  // and the runtime does not become ready.
  std::optional<Json> finalize_google_runtime_setup(bool interactive, const std::optional<Json>& current,
                                                    const std::optional<fs::path>& key_path = std::nullopt);
  void finalize_google_runtime_from_button();
  void refresh_google_key_status();
  void show_legacy_google_notice();
  void choose_folder(const std::string& key);
  void choose_file(const std::string& key);

  // How long the runtime handshake waits, and how often it reads.
  void set_runtime_wait(RuntimeWait wait) { runtime_wait_ = std::move(wait); }
  // Starts the launcher after "Ulozit a spustit launcher".
  void set_launcher_start(std::function<void()> start) { launcher_start_ = std::move(start); }

 private:
  enum class SignatureRefresh { plain, only_when_empty, forced };

  class Guard;

  QWidget* build_page();
  QWidget* build_intro_card();
  QWidget* build_identity_card();
  QWidget* build_google_card();
  QWidget* build_paths_card();
  QWidget* build_services_card();
  QWidget* build_actions_card();
  QWidget* build_log_card();
  QLineEdit* add_text_field(const std::string& key, const QString& placeholder, bool secret = false);
  QLineEdit* add_preview(const std::string& key, const QString& placeholder);
  QWidget* path_row(QLineEdit* field, const std::string& button_name, const QString& button_text,
                    std::function<void()> on_click);

  void connect_live_fields();
  void fill_defaults();
  void take_existing_google_key();
  void write_log_header();
  void set_ready_status();
  void set_status(const QString& text, bool busy);

  void set_text_programmatically(QLineEdit* field, const QString& text);
  void set_checked_programmatically(QCheckBox* box, bool checked);
  void set_value_programmatically(QSpinBox* box, int value);

  QString suggested_signature() const;
  void sync_signature_override();
  void refresh_signature(SignatureRefresh mode);
  void on_signature_edited(const QString& text);
  void refresh_local_folder_previews();
  void refresh_server_previews();
  void refresh_derived_fields(SignatureRefresh signature_mode);
  void refresh_services_state();

  RuntimeState read_runtime_state_for_current_form(const std::optional<fs::path>& key_path);
  void apply_runtime_state_to_form(const QString& source_label, const RuntimeState& state, TextRecord prefill,
                                   TextRecord metadata);

  QString field_text(const std::string& key) const;

  Json template_config_;
  fs::path initial_data_root_;
  bool migration_mode_;

  std::map<std::string, QLineEdit*> text_fields_;
  std::map<std::string, QCheckBox*> switches_;
  std::map<std::string, QSpinBox*> numbers_;
  std::map<std::string, QLineEdit*> previews_;
  std::map<std::string, ui_material3::M3Button*> buttons_;
  QLineEdit* data_root_field_ = nullptr;
  QLineEdit* bundle_path_field_ = nullptr;
  QLabel* google_key_status_ = nullptr;
  QLabel* google_bundle_status_ = nullptr;
  QLabel* services_status_ = nullptr;
  QLabel* intro_paths_ = nullptr;

  GoogleRuntimeContext context_;
  int guard_ = 0;
  bool signature_override_ = false;
  ui_material3::M3LogConsole* log_ = nullptr;

  RuntimeWait runtime_wait_;
  std::function<void()> launcher_start_;
};

}  // namespace wizard

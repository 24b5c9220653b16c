#pragma once

// WizardForm: the page of cards the technician fills in, its fields, and the
// fields that follow others live (the SMS signature, the customer and photo
// folders, the VPN address and server paths, the services and the Google key
// status). It reads the form into the values a save checks; what the buttons
// of the Google and the save cards do is not its business.

#include "ui_material3/widgets.h"
#include "wizard/setup_wizard.h"
#include "wizard/wizard_save.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QSpinBox>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ui_material3 {
class M3LogConsole;
}  // namespace ui_material3

namespace wizard {

inline constexpr int WIZARD_LOG_MAX_LINES = 3000;

class WizardForm : public QObject {
  Q_OBJECT

 public:
  // Widgets are made as the owner's, dialogs open over it. An active data
  // root, when the pointer names one, is the better start than the default:
  // saving would otherwise move the technician away from it without being asked.
  WizardForm(QWidget* owner, const std::optional<fs::path>& initial_data_root);

  // The scrolling page with every card, its log included; called once.
  QWidget* build_page();
  // Defaults from the template, the key already under the data root, and
  // every field that follows another brought up to date.
  void fill_initial_values();
  void focus_first_field();

  // The parts the Google steps, the save and the window work with. Every
  // field is named after its configuration member (the tests find the
  // others by those names).
  QLineEdit* text_field(const std::string& key) const;
  QLineEdit* bundle_path_field() const { return bundle_path_field_; }
  QLabel* google_bundle_status_label() const { return google_bundle_status_; }
  ui_material3::M3LogConsole* wizard_log() const { return log_; }
  ui_material3::M3Button* action_button(const std::string& name) const;

  const Json& template_config() const { return template_config_; }
  fs::path selected_data_root() const;
  LayoutPaths current_layout_paths() const;
  // The folders root typed in, else the template's, else the default.
  fs::path folders_root() const;
  // A text field's trimmed text; empty for an unknown key.
  QString field_text(const std::string& key) const;
  FormValues values() const;
  bool manual_signature_override() const { return signature_override_; }
  int guard_depth() const { return guard_; }

  // A field set by the wizard, not typed: the fields that follow it do, the
  // signature's hand-made mark does not change.
  void set_text_programmatically(QLineEdit* field, const QString& text);
  // After other parts filled the name or the signature.
  void sync_signature_override();
  void refresh_server_previews();
  void refresh_google_key_status();

  void choose_folder(const std::string& key);
  void choose_file(const std::string& key);

 private:
  enum class SignatureRefresh { plain, only_when_empty, forced };

  class Guard;

  QCheckBox* switch_field(const std::string& key) const;
  QSpinBox* number_field(const std::string& key) const;
  QLineEdit* preview_field(const std::string& key) const;

  QWidget* build_intro_card();
  QWidget* build_identity_card();
  QWidget* build_google_card();
  QWidget* build_bundle_row(QWidget* parent);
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

  void set_checked_programmatically(QCheckBox* box, bool checked);
  void set_value_programmatically(QSpinBox* box, int value);

  QString suggested_signature() const;
  void refresh_signature(SignatureRefresh mode);
  void on_signature_edited(const QString& text);
  void refresh_local_folder_previews();
  void refresh_derived_fields(SignatureRefresh signature_mode);
  void refresh_services_state();

  QWidget* owner_;
  Json template_config_;
  fs::path initial_data_root_;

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
  ui_material3::M3LogConsole* log_ = nullptr;

  int guard_ = 0;
  bool signature_override_ = false;
};

}  // namespace wizard

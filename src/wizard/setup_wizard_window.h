#pragma once

// SetupWizardWindow: the wizard's one window, a scrolling page of cards on
// which the technician fills in identity, Google access, folders, server and
// services, and saves. The window only wires its parts together: the form
// (cards, fields and the fields that follow others), the Google steps, the
// save, and the feedback they all speak through (the log at the bottom, the
// status line and boxes).

#include "runtime/services.h"
#include "ui_material3/base_window.h"
#include "wizard/setup_wizard.h"

#include <memory>
#include <optional>

namespace wizard {

class GoogleFlow;
class SaveFlow;
class WizardFeedback;
class WizardForm;

class SetupWizardWindow : public ui_material3::BaseWindow {
  Q_OBJECT

 public:
  // The Google steps reach Google through the given services.
  explicit SetupWizardWindow(const std::optional<fs::path>& initial_data_root = std::nullopt,
                             bool migration_mode = false, QWidget* parent = nullptr, runtime::Services outside = {});
  ~SetupWizardWindow() override;

  WizardForm& form() const { return *form_; }
  GoogleFlow& google() const { return *google_; }
  SaveFlow& saving() const { return *save_flow_; }
  bool migration_mode() const { return migration_mode_; }

  // True when the configuration was written; the window closes once the
  // launcher was started after it.
  bool save(bool launch_after);
  void open_technik_folder();

 private:
  void connect_actions();
  void write_log_header();

  bool migration_mode_;
  std::unique_ptr<WizardForm> form_;
  std::unique_ptr<WizardFeedback> feedback_;
  std::unique_ptr<GoogleFlow> google_;
  std::unique_ptr<SaveFlow> save_flow_;
};

}  // namespace wizard

#pragma once

// SaveFlow: what the save buttons do. Check the form (errors stop the save,
// warnings ask), take the Google runtime over when the two-step setup needs
// it, write the configuration and the Google key through write_setup, say
// what was written, and start the launcher when asked to.

#include "wizard/setup_wizard.h"
#include "wizard/wizard_save.h"

#include <functional>
#include <optional>
#include <string>

namespace wizard {

class GoogleFlow;
class WizardFeedback;
class WizardForm;

class SaveFlow {
 public:
  enum class Outcome { not_saved, saved, saved_and_started };

  SaveFlow(WizardForm& form, GoogleFlow& google, const WizardFeedback& feedback, bool migration_mode);

  // Starts the launcher after "Ulozit a spustit launcher".
  void set_launcher_start(std::function<void()> start) { launcher_start_ = std::move(start); }

  // The checked form, or nothing (reported, or declined after the warnings).
  std::optional<NormalizedForm> validated_form();
  // Saved and started only when the start was asked for and did not fail;
  // a failed start leaves a saved configuration.
  Outcome save(bool launch_after);

 private:
  // False when the two-step Google setup needed the runtime and it was not
  // ready (reported); the configuration has the runtime merged in otherwise.
  bool take_google_runtime(Json& config, const fs::path& key_path);
  // The files written, or nothing (reported).
  std::optional<SaveOutcome> write(const Json& config, const fs::path& key_path);
  void show_saved(const LayoutPaths& layout, const std::string& mailbox);
  Outcome start_launcher();
  // The log lines of a finished save.
  void log_saved(const SaveOutcome& outcome, const std::string& mailbox);

  WizardForm& form_;
  GoogleFlow& google_;
  const WizardFeedback& feedback_;
  bool migration_mode_;
  std::function<void()> launcher_start_;
};

}  // namespace wizard

#pragma once

// GoogleFlow: the wizard's Google steps. Importing the provisioning bundle an
// administrator prepared into the form, and the two-step runtime handshake:
// read the technician's LauncherRuntime sheet, and when the authorisation is
// not done yet, open the sheet, ask the technician to finish it there and
// wait until the sheet says it is ready.

#include "runtime/services.h"
#include "wizard/google_runtime.h"
#include "wizard/setup_wizard.h"

#include <QString>

#include <functional>
#include <optional>

namespace wizard {

class WizardFeedback;
class WizardForm;

class GoogleFlow {
 public:
  GoogleFlow(WizardForm& form, const WizardFeedback& feedback, runtime::Services outside = {});

  const GoogleRuntimeContext& context() const { return context_; }
  // How long the runtime handshake waits, and how often it reads.
  void set_runtime_wait(RuntimeWait wait) { runtime_wait_ = std::move(wait); }

  void show_legacy_google_notice();
  void import_google_bundle();
  bool import_google_bundle_from(const fs::path& path);
  // The configuration with the runtime merged in, or the current data when no
  // handshake is required. Throws UserError with the reason when interactive
  // and the runtime does not become ready.
  std::optional<Json> finalize_google_runtime_setup(bool interactive, const std::optional<Json>& current,
                                                    const std::optional<fs::path>& key_path = std::nullopt);
  void finalize_google_runtime_from_button();

 private:
  // The runtime of a ready sheet merged into the configuration and shown in
  // the form.
  Json take_ready_runtime(const RuntimeState& state, const std::optional<Json>& base, bool interactive);
  // Opens the sheet and asks the technician to authorise there; throws
  // UserError when the technician cancels.
  void ask_for_authorisation();
  // A read of the runtime with the form's values taken now, so that it can
  // run away from the GUI thread without touching a widget.
  std::function<RuntimeState()> runtime_reader_for_current_form(const std::optional<fs::path>& key_path);
  // Reads (one read, or the wait for the runtime) as a background job. The
  // window keeps drawing but takes no input until it ends, as under a
  // message box, so that nothing in it can start a second flow in the middle
  // of this one.
  RuntimeState read_in_background(const std::function<RuntimeState()>& read, RuntimeWait wait);
  void apply_runtime_state_to_form(const QString& source_label, const RuntimeState& state, TextRecord prefill,
                                   TextRecord metadata);

  WizardForm& form_;
  const WizardFeedback& feedback_;
  runtime::Services outside_;
  GoogleRuntimeContext context_;
  RuntimeWait runtime_wait_;
};

}  // namespace wizard

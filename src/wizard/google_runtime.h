#pragma once

// The wizard's Google side without widgets: the service-account key check,
// the provisioning bundle from the administrator, and the runtime state that
// the technician's Apps Script writes into the LauncherRuntime worksheet once
// the technician has authorised it.

#include "runtime/google_sheets.h"
#include "runtime/json_file.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wizard {

using runtime::Json;
namespace fs = std::filesystem;

inline constexpr std::string_view GOOGLE_RUNTIME_SETUP_MODE = "per_technician_runtime";
inline constexpr std::string_view GOOGLE_RUNTIME_BRIDGE_SHEET_NAME = "LauncherRuntime";
inline constexpr std::string_view GOOGLE_RUNTIME_READY_STATUS = "ready";
inline constexpr double GOOGLE_RUNTIME_POLL_TIMEOUT_SECONDS = 45.0;
inline constexpr double GOOGLE_RUNTIME_POLL_INTERVAL_SECONDS = 1.0;
inline constexpr runtime::GoogleScopes GOOGLE_RUNTIME_SHEETS_SCOPE = runtime::GoogleScopes::feeds_and_drive;
inline constexpr std::array<std::string_view, 3> GOOGLE_RUNTIME_REQUIRED_KEYS = {"runtime_web_app_url", "runtime_token",
                                                                                 "authorized_mailbox_email"};
inline constexpr std::string_view DEFAULT_AUTHORIZATION_MENU_LABEL = "Skripty > Povolit Tarvo Launcher";

// Text values by name; a name that is not there reads as empty.
using TextRecord = std::map<std::string, std::string>;
std::string field(const TextRecord& record, const std::string& name);
// The first of the values that is not empty.
std::string first_non_empty(std::initializer_list<std::string> values);

// --- service-account key ---------------------------------------------------------

struct GoogleKeyMetadata {
  std::string client_email;
  std::string project_id;
  std::string type;
};

struct GoogleKeyCheck {
  std::optional<GoogleKeyMetadata> metadata;
  std::string error;  // empty when the metadata is there
};

GoogleKeyCheck read_google_key_metadata_payload(const Json& key);
GoogleKeyCheck read_google_key_metadata(const fs::path& path);

// The Google key status label for the candidate file.
std::string google_key_status_text(const fs::path& candidate);

// --- runtime state ---------------------------------------------------------------

// Trimmed; "LauncherRuntime" when empty.
std::string normalize_bridge_sheet_name(std::string_view name);

using RuntimeState = TextRecord;

// Row 1 is a header; column A the key, column B the value, both trimmed; rows
// without a key skipped; a later row wins.
RuntimeState runtime_state_from_rows(const std::vector<std::vector<std::string>>& rows);

// Reads the bridge worksheet with the key file. Throws UserError for a missing
// spreadsheet id or key, WorksheetNotFoundError for a spreadsheet without the
// worksheet, and the Google client's errors otherwise.
RuntimeState read_google_runtime_state(std::string_view spreadsheet_id, const std::optional<fs::path>& key_file,
                                       std::string_view sheet_name, runtime::GoogleSheetsOptions options = {});

// A missing worksheet is an empty state; any other failure a state with an
// empty status and the failure's text as status_detail.
RuntimeState read_with_error_mapping(const std::function<RuntimeState()>& read);

std::vector<std::string> google_runtime_missing_keys(const std::optional<RuntimeState>& state);
bool google_runtime_is_ready(const std::optional<RuntimeState>& state);
std::string google_runtime_status_label(std::string_view status);

struct RuntimeWait {
  std::chrono::duration<double> timeout{GOOGLE_RUNTIME_POLL_TIMEOUT_SECONDS};
  std::chrono::duration<double> interval{GOOGLE_RUNTIME_POLL_INTERVAL_SECONDS};
  // Polled between reads and during the pauses; true ends the wait early
  // with the last state read (the window that waits is closing).
  std::function<bool()> stop_requested;
};

// Reads until the state is ready, the deadline has passed or the wait is
// stopped; at least one read, the last state read returned. Blocks: a window
// runs it as a background job.
RuntimeState wait_for_google_runtime_state(const std::function<RuntimeState()>& read, const RuntimeWait& wait = {});

// The current configuration with the runtime's keys set from the state.
Json build_google_runtime_config_payload(const Json& current, const RuntimeState& state, std::string_view sheet_name);

// Why the runtime is not ready yet, line by line.
std::string google_runtime_not_ready_text(const RuntimeState& state);

// --- the wizard's record of the runtime --------------------------------------------

struct GoogleRuntimeContext {
  std::string google_setup_mode;
  std::string google_runtime_bridge_sheet_name{GOOGLE_RUNTIME_BRIDGE_SHEET_NAME};
  std::string google_runtime_status;
  std::string google_runtime_status_detail;
  std::string google_runtime_required_action;
  std::string google_runtime_required_action_url;
  std::string google_authorized_mailbox_email;
  std::string google_runtime_token;
  std::string google_runtime_deployment_id;
  std::string google_runtime_updated_at;

  // Each field takes the record's value when that is not empty: an update
  // never clears a field.
  void update_from(const TextRecord& record);
  void normalize();
  bool handshake_required() const;
  TextRecord to_record() const;
};

// --- provisioning bundle -----------------------------------------------------------

struct ProvisioningBundle {
  TextRecord prefill;
  TextRecord metadata;
};

ProvisioningBundle parse_google_provisioning_bundle_payload(const Json& bundle, std::string_view source_label);
ProvisioningBundle load_google_provisioning_bundle_for_wizard(const fs::path& path);

// The Google bundle status label, trimmed.
std::string google_bundle_status_text(std::string_view source_label, const TextRecord& prefill,
                                      const TextRecord& metadata);

}  // namespace wizard

#pragma once

// Turning the wizard's form into the main configuration, and writing it: the
// checks that block or warn before anything is written, then the data root,
// the legacy copy, the data-root pointer, the work folders, backups, the
// configuration with its secrets protected and the service-account key.

#include "runtime/layout_migration.h"
#include "wizard/google_runtime.h"
#include "wizard/setup_wizard.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wizard {

// The text fields of the form, in the form's order.
inline constexpr std::array<std::string_view, 13> TEXT_FIELD_KEYS = {
    "technik_jmeno",   "technik_podpis",         "update_api_url",    "spreadsheet_id", "sheets_url",
    "web_app_url",     "google_key_source_path", "folders_root_path", "server_ip",      "vpn_max_attempts",
    "httpsms_api_key", "sms_from_number",        "sms_test_to_number"};

// Required configuration keys and the labels their errors name, in the order
// they are checked.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> REQUIRED_FIELDS = {{
    {"technik_jmeno", "Jmeno technika"},
    {"technik_podpis", "Podpis do SMS"},
    {"update_api_url", "Update API URL"},
    {"spreadsheet_id", "Spreadsheet ID"},
    {"sheets_url", "Sheets URL"},
    {"folders_root_path", "Koren pracovnich slozek"},
    {"vpn_ping_ip", "IP adresa serveru"},
    {"server_path", "Server path"},
    {"web_app_url", "Web App URL"},
}};

// What the form holds, read from its widgets.
struct FormValues {
  std::map<std::string, std::string> texts;  // by key of TEXT_FIELD_KEYS, as typed
  runtime::AutomationSettings automation;
  fs::path data_root;  // the selected data root
};

struct NormalizedForm {
  Json data;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  fs::path key_path;
};

NormalizedForm normalize_form(const Json& template_config, const FormValues& form, GoogleRuntimeContext context);

struct SaveRequest {
  Json data;
  fs::path key_path;
  fs::path data_root;
  bool migration_mode = false;
};

struct SaveOutcome {
  LayoutPaths layout;
  runtime::MigrationSummary migration;
  fs::path folders_root;
  fs::path klienti_path;
  fs::path fotky_path;
  std::optional<fs::path> config_backup;
  std::optional<fs::path> key_backup;
};

// The writing steps in their order. A failure stops at its step and is thrown;
// what the earlier steps did stays done.
SaveOutcome write_setup(const SaveRequest& request);

// Permissions of the service-account key and its backups: the owner only
// (on Windows an access list for the user alone, platform::create_new_file).
inline constexpr fs::perms GOOGLE_KEY_PERMISSIONS = fs::perms::owner_read | fs::perms::owner_write;

}  // namespace wizard

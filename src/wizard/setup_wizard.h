#pragma once

// The setup wizard's constants, its command line, the template configuration
// that every field default and every saved configuration start from, and the
// small rules that turn what the technician types into paths, server
// addresses and the SMS signature. Nothing here needs widgets.

#include "runtime/config_utils.h"
#include "runtime/json_file.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wizard {

using runtime::Json;
namespace fs = std::filesystem;

inline constexpr std::string_view APP_TITLE = "Tarvo Launcher";
// Beside the other shipped configuration files, not at Technik/ of the
// installation folder: a Technik folder there would make every fresh
// installation look like a legacy one to the data-root rules.
inline constexpr std::string_view CONFIG_TEMPLATE_RELATIVE_PATH = "_ours/Config/Technik/config.example.json";
inline constexpr std::string_view VERSION_RELATIVE_PATH = "version.txt";
inline constexpr std::string_view DEFAULT_UPDATE_API_URL = "https://update.tarvo-launcher.cz/updates/api/check-update";
inline constexpr std::string_view GOOGLE_SHEETS_HOST = "docs.google.com";
inline constexpr std::string_view GOOGLE_PROVISIONING_BUNDLE_FILE_TYPE = "tarvo_launcher_google_bundle";
inline constexpr std::string_view FALLBACK_SERVER_IP = "192.168.88.254";
inline constexpr std::string_view DEFAULT_SERVER_SHARE = "Linkora-Praha";
inline constexpr std::string_view SMS_SIGNATURE_SUFFIX = "Linkora technik";
inline constexpr std::array<std::string_view, 4> PLACEHOLDER_PATTERNS = {"YOUR_", "PATH/TO", "\\YOUR_",
                                                                         "YOUR_SERVER_PATH_HERE"};
inline constexpr std::string_view LOCAL_CLIENTS_FOLDER_NAME = "Klienti";
inline constexpr std::string_view LOCAL_MOBILE_PHOTOS_FOLDER_NAME = "Fotky z mobilu";

// Warnings of a save with SMS switched on, by configuration key.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> OPTIONAL_WARNING_FIELDS = {{
    {"httpsms_api_key", "HTTPSMS API key neni vyplneny. SMS skript nebude fungovat, dokud ho nedoplnite."},
    {"sms_from_number", "SMS odesilaci cislo neni vyplneno. SMS skript nebude fungovat, dokud ho nedoplnite."},
    {"sms_test_to_number",
     "SMS testovaci cislo neni vyplneno. Testovaci rezim SMS nebude fungovat, dokud ho nedoplnite."},
}};

// The vpn_ping_ip of the main configuration defaults, or the fallback.
std::string default_server_ip();

// --- command line ------------------------------------------------------------

struct WizardArguments {
  bool migrate_legacy = false;
  std::string data_root;  // as given; blank means none
};

// What parsing asks of the process: go on, or end with a status after
// printing a text (the help, or the usage with the error).
struct ParsedArguments {
  WizardArguments arguments;
  std::optional<int> exit_status;
  std::string output;  // for the standard output stream (help)
  std::string error;   // for the standard error stream
};

ParsedArguments parse_wizard_arguments(const std::vector<std::string>& args);
std::string wizard_help_text();

// The --data-root value "~"-expanded and absolute, absent when blank.
std::optional<fs::path> initial_data_root(const WizardArguments& arguments);

// --- template ------------------------------------------------------------------

fs::path config_template_path();
fs::path version_path();

// Trimmed, upper-cased, not empty and holding one of the markers.
bool is_placeholder(std::string_view value);
// Every placeholder string in objects and arrays, at any depth, made empty.
Json blank_placeholders(const Json& value);

// The template file with placeholders blanked, merged over the main
// configuration defaults, with a blank update address and VPN address filled.
// Throws UserError (missing file, not an object) or JsonParseError.
Json load_template_config();

// version.txt without byte-order marks, trimmed; empty when it cannot be read.
std::string read_app_version();

// --- derived values ------------------------------------------------------------

std::string make_google_sheet_url(std::string_view spreadsheet_id);
std::string extract_spreadsheet_id(std::string_view text);
// The host of a UNC path ("\\host\..."), empty for anything else.
std::string extract_unc_server_host(std::string_view text);
std::string normalize_server_host(std::string_view text);
std::string build_default_sms_signature(std::string_view technician_name);
std::string sanitize_unc_component(std::string_view text);
std::string build_server_unc_root(std::string_view server_address);
std::string build_server_path(std::string_view server_address, std::string_view technician_name);
std::string infer_server_host_from_config(const Json& config);

// A path text of a configuration as a path of this system: "~" expanded and
// absolute; on systems other than Windows backslashes count as separators.
fs::path config_path_text_to_path(std::string_view text);

fs::path get_default_folders_root();

struct LocalFolderPaths {
  fs::path folders_root_path;
  fs::path klienti_path;
  fs::path fotky_mobil_external_path;
};
LocalFolderPaths build_local_folder_paths(const fs::path& folders_root);
std::optional<fs::path> infer_local_folders_root(const Json& config);

runtime::AutomationSettings read_automation_config(const Json& config);

// --- files -----------------------------------------------------------------------

struct LayoutPaths {
  fs::path data_root;
  fs::path technik_root;
  fs::path config_output_path;
  fs::path google_key_dest_path;
};

// A given data root "~"-expanded and absolute; none: the pointer's data root,
// else the default data root.
LayoutPaths resolve_layout_paths(const std::optional<fs::path>& data_root = std::nullopt);

// A copy beside the file named "{name}.setup-backup-{YYYYMMDD-HHMMSS}" (local
// time), with its timestamp and permissions; absent when the path is not an
// existing regular file. A backup of the same second gets "-2", "-3", ...
// instead of replacing the earlier one. Permissions, when given, replace the
// file's own on the copy (a key's backup must not be readable by others).
std::optional<fs::path> backup_file_if_exists(const fs::path& path,
                                              const std::optional<fs::perms>& permissions = std::nullopt);

// The document with Windows line ends, through a side file and one rename.
void write_json_file(const fs::path& path, const Json& value);

// Throws UserError "{label} musi byt JSON objekt." for another value.
Json read_json_object(const fs::path& path, std::string_view label);

// Starts a new launcher (this executable without arguments, in the runtime
// root) and does not wait for it. Throws with the system's reason.
void launch_main_launcher();

}  // namespace wizard

#include "wizard/setup_wizard.h"

#include "runtime/child_process.h"

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/layout_migration.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"

#include <algorithm>
#include <cctype>

namespace wizard {

using runtime::path_from_utf8;
using runtime::path_to_utf8;
using runtime::trim;

namespace {

constexpr std::string_view SPREADSHEET_PATH_MARK = "/spreadsheets/d/";
// Characters that Windows does not allow in a file or folder name.
constexpr std::string_view FORBIDDEN_IN_FILE_NAMES = "<>:\"/\\|?*";

bool is_spreadsheet_id_char(char c) {
  // The cast is required: passing a negative char to isalnum is undefined, and bytes of non-ASCII
  // text can be negative.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Changes only ASCII letters, so the bytes of accented UTF-8 letters stay intact and the
    // result does not depend on the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A member as the wizard reads texts: strings as they are, null and missing
// as empty, other values in their JSON text form.
std::string member_text(const Json& config, const char* key) {
  if (!config.is_object()) return {};
  const auto found = config.find(key);
  if (found == config.end() || found->is_null()) return {};
  return runtime::json_text_form(*found);
}

// Loops, so a text that starts with several marks loses them all; a mark further inside is kept.
std::string strip_byte_order_marks(std::string text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.rfind(bom, 0) == 0) text.erase(0, bom.size());
  return text;
}

}  // namespace

std::string default_server_ip() {
  const std::string configured = trim(member_text(runtime::default_main_config(), "vpn_ping_ip"));
  return configured.empty() ? std::string(FALLBACK_SERVER_IP) : configured;
}

// --- command line ------------------------------------------------------------

std::string wizard_help_text() {
  return "usage: setup_wizard [-h] [--migrate-legacy] [--data-root DATA_ROOT]\n"
         "\n"
         "Setup wizard for Tarvo Launcher\n"
         "\n"
         "options:\n"
         "  -h, --help              show this help and exit\n"
         "  --migrate-legacy        Open the wizard in legacy migration mode\n"
         "  --data-root DATA_ROOT   Optional prefilled data-root path\n";
}

// Unknown arguments are collected and reported together after the loop, so a later help request
// still wins: "--bad --help" prints the help with status 0. A missing value for --data-root ends
// parsing at once.
ParsedArguments parse_wizard_arguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  std::vector<std::string> unknown;
  const auto fail = [&parsed](const std::string& message) {
    // Status 2 marks a usage error, apart from the 0 that help sets.
    parsed.exit_status = 2;
    parsed.error =
        "usage: setup_wizard [-h] [--migrate-legacy] [--data-root DATA_ROOT]\nsetup_wizard: error: " + message + "\n";
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      parsed.exit_status = 0;
      parsed.output = wizard_help_text();
      return parsed;
    }
    if (arg == "--migrate-legacy") {
      parsed.arguments.migrate_legacy = true;
    } else if (arg == "--data-root") {
      if (i + 1 >= args.size()) {
        fail("argument --data-root: expected one argument");
        return parsed;
      }
      // Advancing the index consumes the value, so the next round does not read it as an argument
      // of its own.
      parsed.arguments.data_root = args[++i];
    } else if (arg.rfind("--data-root=", 0) == 0) {
      // Nothing after the equals sign gives empty text, which initial_data_root treats as not
      // given.
      parsed.arguments.data_root = arg.substr(std::string_view("--data-root=").size());
    } else {
      unknown.push_back(arg);
    }
  }
  if (!unknown.empty()) fail("unrecognized arguments: " + runtime::join(unknown, " "));
  return parsed;
}

std::optional<fs::path> initial_data_root(const WizardArguments& arguments) {
  if (runtime::is_blank(arguments.data_root)) return std::nullopt;
  return config_path_text_to_path(arguments.data_root);
}

// --- template ------------------------------------------------------------------

fs::path config_template_path() {
  return runtime::get_runtime_root() / path_from_utf8(CONFIG_TEMPLATE_RELATIVE_PATH);
}

fs::path version_path() {
  return runtime::get_runtime_root() / path_from_utf8(VERSION_RELATIVE_PATH);
}

// A marker counts anywhere in the text, not just as the whole value. The text is raised to upper
// case first, so the patterns have to be written in upper case.
bool is_placeholder(std::string_view value) {
  const std::string upper = upper_ascii(trim(value));
  if (upper.empty()) return false;
  return std::any_of(PLACEHOLDER_PATTERNS.begin(), PLACEHOLDER_PATTERNS.end(),
                     [&upper](std::string_view marker) { return upper.find(marker) != std::string::npos; });
}

// Builds a new value and keeps its shape: keys, array lengths and values other than text are
// unchanged, and a placeholder becomes "" and is not removed.
Json blank_placeholders(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& item : value.items()) out[item.key()] = blank_placeholders(item.value());
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(blank_placeholders(item));
    return out;
  }
  if (value.is_string() && is_placeholder(value.get<std::string>())) return "";
  return value;
}

Json load_template_config() {
  const fs::path path = config_template_path();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw runtime::UserError("Chybi config.example.json: " + path_to_utf8(path));
  const Json loaded = runtime::read_json_file(path);
  if (!loaded.is_object()) {
    throw runtime::UserError("config.example.json musi byt JSON objekt: " + path_to_utf8(path));
  }
  Json config = runtime::deep_merge(runtime::default_main_config(), blank_placeholders(loaded));
  if (runtime::is_blank(member_text(config, "update_api_url"))) config["update_api_url"] = DEFAULT_UPDATE_API_URL;
  if (runtime::is_blank(member_text(config, "vpn_ping_ip"))) {
    config["vpn_ping_ip"] = member_text(runtime::default_main_config(), "vpn_ping_ip");
  }
  return config;
}

// The version is optional information, so a failed read gives empty text and doesn't stop the
// wizard. The byte order mark is removed before trimming because it stands in front of any blanks.
std::string read_app_version() {
  try {
    return trim(strip_byte_order_marks(runtime::read_file_bytes(version_path())));
  } catch (const std::exception&) {
    return {};
  }
}

// --- derived values ------------------------------------------------------------

std::string make_google_sheet_url(std::string_view spreadsheet_id) {
  const std::string id = trim(spreadsheet_id);
  if (id.empty()) return {};
  return "https://" + std::string(GOOGLE_SHEETS_HOST) + "/spreadsheets/d/" + id + "/edit";
}

// Takes the id characters after the link mark, so ".../spreadsheets/d/abc-1/edit" gives "abc-1".
// Text without a usable mark is returned trimmed and taken to be an id already; its form is not
// checked.
std::string extract_spreadsheet_id(std::string_view text) {
  const std::string value(text);
  if (runtime::is_blank(value)) return {};
  for (auto at = value.find(SPREADSHEET_PATH_MARK); at != std::string::npos;
       at = value.find(SPREADSHEET_PATH_MARK, at + 1)) {
    const std::size_t begin = at + SPREADSHEET_PATH_MARK.size();
    std::size_t end = begin;
    while (end < value.size() && is_spreadsheet_id_char(value[end])) ++end;
    if (end > begin) return trim(std::string_view(value).substr(begin, end - begin));
  }
  return trim(value);
}

// Accepts only text that starts with two backslashes, so a drive path gives empty text.
// "\\srv\share" gives "srv", and without a further separator the whole rest is the host.
std::string extract_unc_server_host(std::string_view text) {
  const std::string value = trim(text);
  if (value.rfind("\\\\", 0) != 0) return {};
  const std::string rest = value.substr(2);
  return trim(rest.substr(0, rest.find_first_of("\\/")));
}

// Accepts a bare host as well as a path in either slash style. "\\srv\share\" loses its prefix,
// then its outer slashes to become "srv\share", and is cut at the first separator to "srv".
std::string normalize_server_host(std::string_view text) {
  std::string value = trim(text);
  if (value.rfind("\\\\", 0) == 0) value.erase(0, 2);
  const auto first = value.find_first_not_of("\\/");
  const auto last = value.find_last_not_of("\\/");
  // Text made only of slashes has no first character to keep and becomes empty; without this test
  // the substr start would be out of range.
  value = first == std::string::npos ? std::string() : trim(value.substr(first, last - first + 1));
  value = trim(value.substr(0, value.find('\\')));
  return trim(value.substr(0, value.find('/')));
}

std::string build_default_sms_signature(std::string_view technician_name) {
  const std::string name = trim(technician_name);
  // No name gives no signature at all, so the suffix never stands alone.
  if (name.empty()) return {};
  return name + ", " + std::string(SMS_SIGNATURE_SUFFIX);
}

// Makes a name usable as one folder of a UNC path. Trailing dots and spaces are cut because
// Windows drops them from names: "A/B Novak." becomes "AB Novak".
std::string sanitize_unc_component(std::string_view text) {
  std::string out;
  for (const char c : trim(text)) {
    if (FORBIDDEN_IN_FILE_NAMES.find(c) == std::string_view::npos) out.push_back(c);
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  // Dropping a forbidden first character can expose a blank, as in "/ Novak", so the result is
  // trimmed again.
  return trim(out);
}

std::string build_server_unc_root(std::string_view server_address) {
  const std::string host = normalize_server_host(server_address);
  if (host.empty()) return {};
  return "\\\\" + host + "\\" + std::string(DEFAULT_SERVER_SHARE);
}

std::string build_server_path(std::string_view server_address, std::string_view technician_name) {
  const std::string root = build_server_unc_root(server_address);
  if (root.empty()) return {};
  const std::string name = sanitize_unc_component(technician_name);
  // A name with nothing usable left gives the share itself, not a path that ends in a separator.
  return name.empty() ? root : root + "\\" + name;
}

// The first usable host wins: the ping address, then the hosts of the two UNC settings. A setting
// that holds a drive path gives no host and is passed over, and the default answers when none is
// left.
std::string infer_server_host_from_config(const Json& config) {
  for (const std::string& candidate :
       {normalize_server_host(member_text(config, "vpn_ping_ip")),
        normalize_server_host(extract_unc_server_host(member_text(config, "server_path"))),
        normalize_server_host(extract_unc_server_host(member_text(config, "z_unc_root")))}) {
    if (!candidate.empty()) return candidate;
  }
  return default_server_ip();
}

fs::path config_path_text_to_path(std::string_view text) {
  fs::path path = fs::absolute(runtime::path_from_config_text(text)).lexically_normal();
  if (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  return path;
}

fs::path get_default_folders_root() {
  const fs::path home = fs::absolute(runtime::expand_user("~"));
  std::error_code ec;
  if (fs::is_directory(home / "Desktop", ec)) return home / "Desktop";
  return home;
}

LocalFolderPaths build_local_folder_paths(const fs::path& folders_root) {
  // Goes through text to reuse the one normaliser, so both subfolders hang below an absolute root.
  const fs::path root = config_path_text_to_path(path_to_utf8(folders_root));
  return {root, root / path_from_utf8(LOCAL_CLIENTS_FOLDER_NAME),
          root / path_from_utf8(LOCAL_MOBILE_PHOTOS_FOLDER_NAME)};
}

// Without an explicit root, the parent of the first folder that is set is used: "/data/Klienti"
// gives "/data". The other folder is then not compared with it.
std::optional<fs::path> infer_local_folders_root(const Json& config) {
  const std::string root = trim(member_text(config, "folders_root_path"));
  if (!root.empty()) return config_path_text_to_path(root);
  for (const char* key : {"klienti_path", "fotky_mobil_external_path"}) {
    const std::string folder = trim(member_text(config, key));
    if (!folder.empty()) return config_path_text_to_path(folder).parent_path();
  }
  return std::nullopt;
}

runtime::AutomationSettings read_automation_config(const Json& config) {
  return runtime::normalize_automation(config);
}

// --- files -----------------------------------------------------------------------

LayoutPaths resolve_layout_paths(const std::optional<fs::path>& data_root) {
  // A root given by the caller wins over the saved pointer, and the default applies only when
  // neither is there.
  fs::path root;
  if (data_root) {
    root = config_path_text_to_path(path_to_utf8(*data_root));
  } else if (const auto pointer = runtime::load_data_root_config()) {
    root = *pointer;
  } else {
    root = runtime::get_default_data_root();
  }
  const fs::path technik = root / "Technik";
  return {root, technik, technik / "config.json", technik / "google_api_key.json"};
}

// Nothing to back up is a normal result and not an error, so callers get no path back. A failed
// copy is not swallowed here.
std::optional<fs::path> backup_file_if_exists(const fs::path& path, const std::optional<fs::perms>& permissions) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  // Asks for a free name, so that an earlier backup is not overwritten.
  const fs::path backup = runtime::free_backup_path(path, "setup-backup", runtime::backup_stamp_now());
  runtime::copy_file_through_side_file(path, backup, {.permissions = permissions, .observer = {}});
  return backup;
}

void write_json_file(const fs::path& path, const Json& value) {
  // The folder is made first because a new data root may not have it yet; an existing one is left
  // as it is.
  fs::create_directories(path.parent_path());
  // Newlines never occur inside a dumped value (strings are escaped), so
  // every line end of the document is one of the layout's.
  runtime::write_file_safely(path, runtime::replace_all(runtime::dump_json_document(value), "\n", "\r\n"));
}

// Puts the label into the message so the user can tell which file was refused; read errors pass
// through unchanged.
Json read_json_object(const fs::path& path, std::string_view label) {
  Json value = runtime::read_json_file(path);
  if (!value.is_object()) throw runtime::UserError(std::string(label) + " musi byt JSON objekt.");
  return value;
}

void launch_main_launcher() {
  runtime::start_outliving_process();
}

}  // namespace wizard

#include "wizard/wizard_save.h"

#include "platform/file_durability.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/json_members.h"
#include "runtime/runtime_roots.h"
#include "runtime/secrets.h"
#include "runtime/text.h"

#include <charconv>
#include <cstdlib>

namespace wizard {

using runtime::path_to_utf8;
using runtime::trim;

namespace {

std::string form_text(const FormValues& form, std::string_view key) {
  const auto found = form.texts.find(std::string(key));
  return found == form.texts.end() ? std::string() : trim(found->second);
}

// "+5", "-3" and "12" read as whole numbers, anything else does not.
std::optional<long long> whole_number(const std::string& text) {
  std::string_view digits = text;
  // std::from_chars takes a minus sign but no plus, so the plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses trailing characters: "12a" parses as 12 but stops before the "a". A
  // number too large for long long comes back as an error and is refused as well.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

long long default_vpn_attempts() {
  const auto found = runtime::default_main_config().find("vpn_max_attempts");
  if (found != runtime::default_main_config().end() && found->is_number_integer() && found->get<long long>() != 0) {
    return found->get<long long>();
  }
  return 5;
}

// A variable that is unset or blank falls back to the usual folder, so the prefix compared later
// is never blank text.
fs::path program_files_folder(const char* variable, const char* fallback) {
  const auto value = platform::get_env(variable);
  const std::string text = value && !runtime::is_blank(*value) ? *value : std::string(fallback);
  return config_path_text_to_path(text);
}

bool points_into_program_files(const fs::path& path) {
  const std::string text = path_to_utf8(path);
  for (const fs::path& folder : {program_files_folder("ProgramFiles", "C:/Program Files"),
                                 program_files_folder("ProgramFiles(x86)", "C:/Program Files (x86)")}) {
    // rfind with position 0 can match only at the very start, which makes this a prefix test on
    // the path text.
    if (text.rfind(path_to_utf8(folder), 0) == 0) return true;
  }
  return false;
}

// A link on the Google host that carries an ID beats the ID field: with A typed and a link to B,
// both entries end up as B. An ID without a link gets a link built from it. When neither case
// applies, sheets_url stays as the earlier steps left it.
void apply_spreadsheet(Json& data, const FormValues& form) {
  std::string id = extract_spreadsheet_id(form_text(form, "spreadsheet_id"));
  const std::string url = form_text(form, "sheets_url");
  const std::string url_id = extract_spreadsheet_id(url);
  const bool sheets_url = url.find(GOOGLE_SHEETS_HOST) != std::string::npos;
  if (id.empty() && !url_id.empty() && sheets_url) id = url_id;
  if (!id.empty()) data["spreadsheet_id"] = id;
  if (url.empty() && !id.empty()) {
    data["sheets_url"] = make_google_sheet_url(id);
  } else if (!url_id.empty() && sheets_url) {
    data["spreadsheet_id"] = url_id;
    data["sheets_url"] = make_google_sheet_url(url_id);
  }
}

// The context is a copy, so normalising it does not touch the caller's. The sheet name is written
// regardless, while an empty status, mailbox or token leaves the value the data already has.
void apply_context(Json& data, GoogleRuntimeContext context) {
  context.normalize();
  if (!context.google_setup_mode.empty()) data["google_setup_mode"] = context.google_setup_mode;
  data["google_runtime_bridge_sheet_name"] = context.google_runtime_bridge_sheet_name;
  const std::pair<const char*, const std::string*> optional[] = {
      {"google_runtime_status", &context.google_runtime_status},
      {"google_runtime_status_detail", &context.google_runtime_status_detail},
      {"google_authorized_mailbox_email", &context.google_authorized_mailbox_email},
      {"google_runtime_token", &context.google_runtime_token},
      {"google_runtime_deployment_id", &context.google_runtime_deployment_id},
      {"google_runtime_updated_at", &context.google_runtime_updated_at},
  };
  for (const auto& [key, value] : optional) {
    if (!value->empty()) data[key] = *value;
  }
}

// The form's text fields into the configuration; the VPN attempts as a whole
// number of at least 1 (the default when empty).
void apply_text_fields(Json& data, const FormValues& form, std::vector<std::string>& errors) {
  for (const std::string_view key : TEXT_FIELD_KEYS) {
    // These two are not stored as typed: apply_server derives its entries from the server, and
    // check_google_key turns the key path into out.key_path.
    if (key == "server_ip" || key == "google_key_source_path") continue;
    const std::string text = form_text(form, key);
    if (key == "vpn_max_attempts") {
      if (text.empty()) {
        data["vpn_max_attempts"] = default_vpn_attempts();
      } else if (const auto number = whole_number(text)) {
        // Numbers below 1 are raised, not refused: "-3" and "0" are stored as 1, "12" stays 12.
        // Only text that is no whole number is an error, and the template's value then stays in
        // the data.
        data["vpn_max_attempts"] = std::max(1LL, *number);
      } else {
        errors.emplace_back("VPN max pokusu musi byt cele kladne cislo.");
      }
      continue;
    }
    // Empty text is stored too, so clearing a field also clears the template's value.
    data[std::string(key)] = text;
  }
}

// The work folders follow from their root; without a root they are empty.
void apply_work_folders(Json& data, const std::string& folders_root) {
  if (!folders_root.empty()) {
    const LocalFolderPaths local = build_local_folder_paths(folders_root);
    data["folders_root_path"] = path_to_utf8(local.folders_root_path);
    data["klienti_path"] = path_to_utf8(local.klienti_path);
    data["fotky_mobil_external_path"] = path_to_utf8(local.fotky_mobil_external_path);
  } else {
    // Clears the derived folders so that paths from the template do not survive without their
    // root.
    data["klienti_path"] = "";
    data["fotky_mobil_external_path"] = "";
  }
}

// The share's addresses follow from the server and the technician's name.
void apply_server(Json& data, const FormValues& form) {
  // An empty server empties all three entries, replacing any the template had. The technician's
  // name is read from the data, not the form, so the text fields must be applied first.
  const std::string server = normalize_server_host(form_text(form, "server_ip"));
  data["vpn_ping_ip"] = server;
  data["z_unc_root"] = server.empty() ? std::string() : build_server_unc_root(server);
  data["server_path"] =
      server.empty() ? std::string() : build_server_path(server, runtime::member_text(data, "technik_jmeno"));
}

void check_required_fields(const Json& data, std::vector<std::string>& errors) {
  // In this mode the web app address comes from the runtime sheet, so its absence is no error. The
  // mode is read from the data, which is why apply_context has to run before this check.
  const bool per_technician = runtime::member_text(data, "google_setup_mode") == GOOGLE_RUNTIME_SETUP_MODE;
  for (const auto& [key, label] : REQUIRED_FIELDS) {
    if (key == "web_app_url" && per_technician) continue;
    if (runtime::member_text(data, key).empty()) errors.push_back("Chybi povinne pole: " + std::string(label) + ".");
  }
}

// Neither the data root nor the work folders may live inside the
// installation or under Program Files.
void check_locations(const fs::path& data_root, const std::string& folders_root, std::vector<std::string>& errors) {
  const fs::path runtime_root = runtime::get_runtime_root();
  if (runtime::path_is_within(data_root, runtime_root)) {
    errors.emplace_back("Data root nesmi byt uvnitr instalacni slozky launcheru.");
  }
  if (points_into_program_files(data_root)) errors.emplace_back("Data root nesmi smerovat do Program Files.");
  if (!folders_root.empty()) {
    // Checks the root as build_local_folder_paths returns it, the same form write_setup uses to
    // create the folders.
    const fs::path root = build_local_folder_paths(folders_root).folders_root_path;
    if (runtime::path_is_within(root, runtime_root)) {
      errors.emplace_back("Koren pracovnich slozek nesmi byt uvnitr instalacni slozky launcheru.");
    }
    if (points_into_program_files(root)) {
      errors.emplace_back("Koren pracovnich slozek nesmi smerovat do Program Files.");
    }
  }
}

// The service-account key the save will copy: the chosen file, else the one
// already in the new data root.
void check_google_key(const FormValues& form, NormalizedForm& out) {
  const std::string key_text = form_text(form, "google_key_source_path");
  out.key_path =
      key_text.empty() ? resolve_layout_paths(form.data_root).google_key_dest_path : config_path_text_to_path(key_text);
  std::error_code ec;
  // With the error code passed in, a path that is missing or cannot be queried gives false instead
  // of throwing, and ends up as an ordinary form error.
  if (!fs::is_regular_file(out.key_path, ec)) {
    out.errors.emplace_back(
        "Chybi Google service-account JSON. Vyberte ho, nebo ho nejdriv umistete do Technik/google_api_key.json v "
        "novem data rootu.");
    return;
  }
  const GoogleKeyCheck check = read_google_key_metadata(out.key_path);
  if (!check.metadata) {
    out.errors.push_back(check.error);
  } else if (check.metadata->project_id.empty()) {
    out.warnings.emplace_back(
        "Google JSON nema project_id. To nemusi vadit, ale zkontrolujte, ze jste vybrali spravny projekt.");
  }
}

}  // namespace

// Nothing is written to disk here; the caller gets the data together with every error and warning
// found. Template members that no step touches are carried over unchanged.
NormalizedForm normalize_form(const Json& template_config, const FormValues& form, GoogleRuntimeContext context) {
  NormalizedForm out;
  Json& data = out.data;
  data = template_config.is_object() ? template_config : Json::object();

  apply_text_fields(data, form, out.errors);
  const std::string folders_root = runtime::member_text(data, "folders_root_path");
  apply_work_folders(data, folders_root);

  runtime::AutomationSettings automation = form.automation;
  // A negative number of days becomes 0, so -5 is stored as 0.
  automation.contacts_archive_days = std::max(0, automation.contacts_archive_days);
  data["automation"] = automation.to_json();

  apply_server(data, form);
  apply_spreadsheet(data, form);
  apply_context(data, std::move(context));

  check_required_fields(data, out.errors);
  check_locations(form.data_root, folders_root, out.errors);
  // Empty optional fields matter only when SMS sending is on, and even then they give warnings,
  // not errors.
  if (automation.send_sms) {
    for (const auto& [key, warning] : OPTIONAL_WARNING_FIELDS) {
      if (runtime::member_text(data, key).empty()) out.warnings.emplace_back(warning);
    }
  }
  check_google_key(form, out);
  return out;
}

SaveOutcome write_setup(const SaveRequest& request) {
  SaveOutcome outcome;
  outcome.layout = resolve_layout_paths(request.data_root);
  const LayoutPaths& layout = outcome.layout;
  runtime::ensure_data_layout(layout.data_root);
  outcome.migration =
      runtime::migrate_legacy_layout(layout.data_root, runtime::get_runtime_root(), request.migration_mode);
  runtime::save_data_root_config(layout.data_root);

  const std::string folders_root = runtime::member_text(request.data, "folders_root_path");
  if (!folders_root.empty()) {
    const LocalFolderPaths local = build_local_folder_paths(folders_root);
    outcome.folders_root = local.folders_root_path;
    outcome.klienti_path = local.klienti_path;
    outcome.fotky_path = local.fotky_mobil_external_path;
    fs::create_directories(local.klienti_path);
    fs::create_directories(local.fotky_mobil_external_path);
  }
  fs::create_directories(layout.config_output_path.parent_path());
  fs::create_directories(layout.google_key_dest_path.parent_path());

  outcome.config_backup = backup_file_if_exists(layout.config_output_path);
  const bool key_in_place =
      runtime::windows_normcase(request.key_path) == runtime::windows_normcase(layout.google_key_dest_path);
  if (!key_in_place) outcome.key_backup = backup_file_if_exists(layout.google_key_dest_path, GOOGLE_KEY_PERMISSIONS);

  write_json_file(layout.config_output_path, runtime::protect_config_secrets(request.data));
  if (!key_in_place) {
    runtime::copy_file_through_side_file(request.key_path, layout.google_key_dest_path,
                                         {.permissions = GOOGLE_KEY_PERMISSIONS, .observer = {}});
  } else {
    // A key that was already in place (placed by hand, or copied from the
    // legacy folder) is restricted too; on Windows a mode would only toggle
    // the read-only attribute and leave the key to the folder's readers.
    if (const std::error_code ec =
            platform::restrict_file_to_current_user(runtime::path_to_utf8(layout.google_key_dest_path))) {
      throw fs::filesystem_error("prava ke klici nelze omezit na tento uzivatelsky ucet", layout.google_key_dest_path,
                                 ec);
    }
  }
  return outcome;
}

}  // namespace wizard

#include "wizard/google_runtime.h"

#include "runtime/errors.h"
#include "runtime/json_members.h"
#include "runtime/text.h"
#include "wizard/setup_wizard.h"

#include <thread>

namespace wizard {

using runtime::path_to_utf8;
using runtime::trim;

namespace {

// Only the JSON boolean true counts; the text "true" or the number 1 gives false.
bool is_true(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Makes status comparisons ignore case and outer blanks: " Ready " becomes "ready".
std::string lower_trimmed(std::string_view text) {
  return runtime::to_lower(trim(text));
}

// The names copied one to one out of wizard_prefill. A new prefill field has to be listed here to
// be carried over; google_key_source_path is not listed because the parser derives it from the
// service_account_key section.
constexpr std::array<const char*, 12> PREFILL_KEYS = {"technik_jmeno",
                                                      "spreadsheet_id",
                                                      "sheets_url",
                                                      "web_app_url",
                                                      "google_setup_mode",
                                                      "google_runtime_bridge_sheet_name",
                                                      "google_runtime_status",
                                                      "google_runtime_status_detail",
                                                      "google_authorized_mailbox_email",
                                                      "google_runtime_token",
                                                      "google_runtime_deployment_id",
                                                      "google_runtime_updated_at"};

}  // namespace

// Uses find and not the index operator, so a lookup never adds an entry and works on a const
// record. A stored empty value and a missing name look the same to the caller.
std::string field(const TextRecord& record, const std::string& name) {
  const auto found = record.find(name);
  return found == record.end() ? std::string() : found->second;
}

// Tests for emptiness without trimming, so a value of blanks would win over a later real one;
// callers trim first where that matters. The arguments are all evaluated and copied before the
// search starts, so they must be cheap and free of side effects.
std::string first_non_empty(std::initializer_list<std::string> values) {
  for (const std::string& value : values) {
    if (!value.empty()) return value;
  }
  return {};
}

// --- service-account key ---------------------------------------------------------

GoogleKeyCheck read_google_key_metadata_payload(const Json& key) {
  // Filled by position: the order here has to match the order of the fields in GoogleKeyMetadata.
  GoogleKeyMetadata metadata{runtime::member_text(key, "client_email"), runtime::member_text(key, "project_id"),
                             runtime::member_text(key, "type")};
  // Only a stated type that differs is refused; a missing one passes and is filled in below. This
  // test comes before the email test, so a JSON of another kind is reported by its type and not by
  // the email it lacks.
  if (!metadata.type.empty() && metadata.type != "service_account") {
    return {std::nullopt, "Vybrany JSON neni service account key."};
  }
  // The email is required because it is the account the target sheet must be shared with. A
  // missing project_id is accepted, and the status text prints a note in its place.
  if (metadata.client_email.empty()) return {std::nullopt, "Vybranemu Google JSON chybi client_email."};
  if (metadata.type.empty()) metadata.type = "service_account";
  return {metadata, {}};
}

// Reading failures become the error text of the result, with the path in front, so a status label
// can show them without handling exceptions itself.
GoogleKeyCheck read_google_key_metadata(const fs::path& path) {
  Json key;
  try {
    key = runtime::read_json_file(path);
    // Thrown inside the try on purpose: the handler below gives it the same prefix and path as a
    // file that can't be read or parsed.
    if (!key.is_object()) throw runtime::UserError("Google JSON musi byt JSON objekt.");
  } catch (const std::exception& error) {
    return {std::nullopt, "Nepodarilo se nacist Google JSON (" + path_to_utf8(path) + "): " + error.what()};
  }
  return read_google_key_metadata_payload(key);
}

std::string google_key_status_text(const fs::path& candidate) {
  std::error_code ec;
  // The error_code overload does not throw, so a path that can't be examined is treated like one
  // that was not chosen.
  if (!fs::exists(candidate, ec)) {
    return "Google service-account JSON zatim neni vybran. Setup bez nej neulozim, protoze Google flow by pak "
           "nebyl provozne pripraveny.";
  }
  const GoogleKeyCheck check = read_google_key_metadata(candidate);
  // A check carries either metadata or an error, so the metadata may be dereferenced after this
  // line.
  if (!check.metadata) return "Google JSON chyba: " + check.error;
  return "Vybrany Google JSON: " + path_to_utf8(candidate) +
         "\nService account email: " + check.metadata->client_email + "\nGoogle project: " +
         (check.metadata->project_id.empty() ? std::string("(neni uveden)") : check.metadata->project_id) +
         "\nDulezite: tento email musi mit sdileni na cilovy Google Sheet.";
}

// --- runtime state ---------------------------------------------------------------

std::string normalize_bridge_sheet_name(std::string_view name) {
  // Trimmed before the test, so that a name made of blanks also falls back to the default.
  const std::string trimmed = trim(name);
  return trimmed.empty() ? std::string(GOOGLE_RUNTIME_BRIDGE_SHEET_NAME) : trimmed;
}

RuntimeState runtime_state_from_rows(const std::vector<std::vector<std::string>>& rows) {
  RuntimeState state;
  // Starting at 1 skips the header whatever it says, and it also covers an empty sheet, where the
  // loop does not run.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    // Rows may be shorter than two cells: an empty row has no key and is skipped, and a row with
    // one cell gives its key an empty value.
    const std::string key = row.empty() ? std::string() : trim(row[0]);
    if (key.empty()) continue;
    // Assignment and not insertion, so a later row replaces an earlier one even when its value is
    // empty. After the header, rows (" status ", "ready") and ("status", "") leave status empty.
    state[key] = row.size() > 1 ? trim(row[1]) : std::string();
  }
  return state;
}

RuntimeState read_google_runtime_state(std::string_view spreadsheet_id, const std::optional<fs::path>& key_file,
                                       std::string_view sheet_name, runtime::GoogleSheetsOptions options) {
  const std::string id = extract_spreadsheet_id(spreadsheet_id);
  if (id.empty()) throw runtime::UserError("Chybi spreadsheet_id pro cteni LauncherRuntime.");
  if (!key_file || key_file->empty()) {
    throw runtime::UserError("Chybi Google service-account JSON pro cteni LauncherRuntime.");
  }
  const runtime::GoogleSheetsClient client(runtime::ServiceAccountKey::from_file(*key_file),
                                           GOOGLE_RUNTIME_SHEETS_SCOPE, std::move(options));
  const auto rows = client.worksheet(id, normalize_bridge_sheet_name(sheet_name)).get_all_values();
  return runtime_state_from_rows(rows);
}

// Lets the polling loop carry on through failures: each one derived from std::exception becomes a
// state that is not ready. Other exceptions still pass through.
RuntimeState read_with_error_mapping(const std::function<RuntimeState()>& read) {
  try {
    return read();
  } catch (const runtime::WorksheetNotFoundError&) {
    // Has to stand before the general handler, because handlers are tried in order and that one
    // would turn a missing worksheet into an error text.
    return {};
  } catch (const std::exception& error) {
    // The required keys are absent here, so the readiness check fails and polling goes on, while
    // the text survives as the Detail line of the not-ready message.
    return {{"status", ""}, {"status_detail", error.what()}};
  }
}

// No state at all counts as lacking every required key. The result keeps the order of the
// constant, which is also the order the user sees in the message.
std::vector<std::string> google_runtime_missing_keys(const std::optional<RuntimeState>& state) {
  std::vector<std::string> missing;
  for (const std::string_view key : GOOGLE_RUNTIME_REQUIRED_KEYS) {
    // Values are tested as they are, without trimming; states built from rows are already trimmed.
    if (!state || field(*state, std::string(key)).empty()) missing.emplace_back(key);
  }
  return missing;
}

// A ready status alone is not enough: with status "Ready" but no runtime_token the result is
// false. The optional is tested first because the next term dereferences it.
bool google_runtime_is_ready(const std::optional<RuntimeState>& state) {
  return state && lower_trimmed(field(*state, "status")) == GOOGLE_RUNTIME_READY_STATUS &&
         google_runtime_missing_keys(state).empty();
}

// An unknown status is shown as its own trimmed, lower-case text, so a value that is not in the
// table still reaches the user.
std::string google_runtime_status_label(std::string_view status) {
  // The keys have to be in lower case, since the lookup uses the lowered status.
  static const std::map<std::string, std::string> labels = {
      {"ready", "pripraveno"},
      {"pending_authorization", "ceka na autorizaci"},
      {"authorized_scopes_ready", "scope potvrzene, runtime jeste ne"},
      {"needs_apps_script_api_access", "chybi Apps Script API access"},
      {"needs_cloud_project_api_enable", "chybi Apps Script API v Cloud projektu"},
      {"deployment_failed", "deployment selhal"},
  };
  const std::string key = lower_trimmed(status);
  if (key.empty()) return "neznamy stav";
  const auto found = labels.find(key);
  return found == labels.end() ? key : found->second;
}

RuntimeState wait_for_google_runtime_state(const std::function<RuntimeState()>& read, const RuntimeWait& wait) {
  using clock = std::chrono::steady_clock;
  const auto timeout = std::max(wait.timeout, std::chrono::duration<double>(0));
  const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(timeout);
  const auto stopped = [&wait] { return wait.stop_requested && wait.stop_requested(); };
  while (true) {
    RuntimeState state = read_with_error_mapping(read);
    if (google_runtime_is_ready(state) || clock::now() >= deadline || stopped()) return state;
    // In short slices, so that a stop is heard within one of them.
    const auto pause_end = clock::now() + std::chrono::duration_cast<clock::duration>(wait.interval);
    for (auto now = clock::now(); now < pause_end; now = clock::now()) {
      if (stopped()) return state;
      std::this_thread::sleep_for(std::min<clock::duration>(pause_end - now, std::chrono::milliseconds(50)));
    }
  }
}

// Starts from a copy, so unrelated settings survive. The runtime keys follow three rules: some
// prefer the state and keep the old value when it has none, the setup mode prefers the old value,
// and the rest come from the state alone.
Json build_google_runtime_config_payload(const Json& current, const RuntimeState& state, std::string_view sheet_name) {
  Json data = current.is_object() ? current : Json::object();
  // Reads from the original configuration and not from the copy being changed, so the result does
  // not depend on the order of the assignments below.
  const auto now = [&current](const char* key) { return runtime::member_text(current, key); };
  const auto st = [&state](const char* key) { return trim(field(state, key)); };
  // A state without a URL keeps the one already configured.
  data["web_app_url"] = first_non_empty({st("runtime_web_app_url"), now("web_app_url")});
  // The order is reversed here: a mode that is already configured is kept, and the default fills
  // only an empty one.
  data["google_setup_mode"] = first_non_empty({now("google_setup_mode"), std::string(GOOGLE_RUNTIME_SETUP_MODE)});
  // The sheet name passed in is the last choice before the default, after the state's name and the
  // configured one.
  data["google_runtime_bridge_sheet_name"] = normalize_bridge_sheet_name(
      first_non_empty({st("runtime_bridge_sheet_name"), now("google_runtime_bridge_sheet_name"), trim(sheet_name)}));
  data["google_runtime_status"] = first_non_empty({st("status"), now("google_runtime_status")});
  // From here on an absent value overwrites the old one with empty text. A state without
  // runtime_token, for example, sets google_runtime_token to "", so no token, mailbox or
  // deployment from an earlier state stays behind.
  data["google_runtime_status_detail"] = st("status_detail");
  data["google_authorized_mailbox_email"] = st("authorized_mailbox_email");
  data["google_runtime_token"] = st("runtime_token");
  data["google_runtime_deployment_id"] = st("runtime_deployment_id");
  data["google_runtime_updated_at"] = st("updated_at");
  return data;
}

// The first line is always there and the others appear only with a value. For a state holding
// nothing but status "ready" the first line says "pripraveno", and the Chybi line explains the
// refusal by listing the three missing keys.
std::string google_runtime_not_ready_text(const RuntimeState& state) {
  std::vector<std::string> lines = {
      "Google runtime zatim neni pripraveny (stav: " + google_runtime_status_label(field(state, "status")) + ")."};
  const auto add = [&lines](const std::string& label, const std::string& value) {
    if (!value.empty()) lines.push_back(label + value);
  };
  add("Detekovany mailbox: ", field(state, "authorized_mailbox_email"));
  add("Chybi: ", runtime::join(google_runtime_missing_keys(state), ", "));
  add("Potrebny krok: ", field(state, "required_action"));
  add("Otevrit: ", field(state, "required_action_url"));
  add("Detail: ", field(state, "status_detail"));
  return runtime::join(lines, "\n");
}

// --- the wizard's record of the runtime --------------------------------------------

void GoogleRuntimeContext::update_from(const TextRecord& record) {
  // Trims before the test, so a value of blanks does not replace what the field already holds.
  const auto take = [&record](const char* key, std::string& target) {
    const std::string value = trim(field(record, key));
    if (!value.empty()) target = value;
  };
  take("google_setup_mode", google_setup_mode);
  take("google_runtime_bridge_sheet_name", google_runtime_bridge_sheet_name);
  take("google_runtime_status", google_runtime_status);
  take("google_runtime_status_detail", google_runtime_status_detail);
  take("google_runtime_required_action", google_runtime_required_action);
  take("google_runtime_required_action_url", google_runtime_required_action_url);
  take("google_authorized_mailbox_email", google_authorized_mailbox_email);
  take("google_runtime_token", google_runtime_token);
  take("google_runtime_deployment_id", google_runtime_deployment_id);
  take("google_runtime_updated_at", google_runtime_updated_at);
  // Also tidies the fields this record left alone, which may have been set directly.
  normalize();
}

// Works through pointers so that the members themselves are changed. A new text field has to be
// added here as well as in update_from and to_record.
void GoogleRuntimeContext::normalize() {
  for (std::string* value :
       {&google_setup_mode, &google_runtime_status, &google_runtime_status_detail, &google_runtime_required_action,
        &google_runtime_required_action_url, &google_authorized_mailbox_email, &google_runtime_token,
        &google_runtime_deployment_id, &google_runtime_updated_at}) {
    *value = trim(*value);
  }
  // Kept out of the loop because this field must not end up empty: it falls back to the default
  // sheet name.
  google_runtime_bridge_sheet_name = normalize_bridge_sheet_name(google_runtime_bridge_sheet_name);
}

// Trims for itself, so it also holds for a context that was filled directly and not yet
// normalized. The comparison is case-sensitive.
bool GoogleRuntimeContext::handshake_required() const {
  return trim(google_setup_mode) == GOOGLE_RUNTIME_SETUP_MODE;
}

// Uses the same names that update_from reads, so a record can be carried from one context to
// another. Empty fields are written too, but they clear nothing on the way back.
TextRecord GoogleRuntimeContext::to_record() const {
  return {{"google_setup_mode", google_setup_mode},
          {"google_runtime_bridge_sheet_name", google_runtime_bridge_sheet_name},
          {"google_runtime_status", google_runtime_status},
          {"google_runtime_status_detail", google_runtime_status_detail},
          {"google_runtime_required_action", google_runtime_required_action},
          {"google_runtime_required_action_url", google_runtime_required_action_url},
          {"google_authorized_mailbox_email", google_authorized_mailbox_email},
          {"google_runtime_token", google_runtime_token},
          {"google_runtime_deployment_id", google_runtime_deployment_id},
          {"google_runtime_updated_at", google_runtime_updated_at}};
}

// --- provisioning bundle -----------------------------------------------------------

ProvisioningBundle parse_google_provisioning_bundle_payload(const Json& bundle, std::string_view source_label) {
  const std::string file_type = runtime::member_text(bundle, "file_type");
  if (file_type != GOOGLE_PROVISIONING_BUNDLE_FILE_TYPE) {
    throw runtime::UserError("Nepodporovany typ Google provisioning souboru: " +
                             (file_type.empty() ? std::string("(chybi file_type)") : file_type));
  }
  const auto wizard_prefill = bundle.find("wizard_prefill");
  if (wizard_prefill == bundle.end() || !wizard_prefill->is_object()) {
    throw runtime::UserError("Google provisioning soubor chybi sekce 'wizard_prefill'.");
  }
  const Json& spreadsheet = runtime::object_section(bundle, "spreadsheet");
  const Json& apps_script = runtime::object_section(bundle, "apps_script");
  const Json& google_side = runtime::object_section(bundle, "google_side");
  const Json& google_account = runtime::object_section(bundle, "google_account");
  const Json& key = runtime::object_section(bundle, "service_account_key");
  const Json& next_steps = runtime::object_section(bundle, "next_steps");

  ProvisioningBundle out;
  TextRecord& prefill = out.prefill;
  for (const char* name : PREFILL_KEYS) prefill[name] = runtime::member_text(*wizard_prefill, name);
  prefill["technik_jmeno"] =
      first_non_empty({prefill["technik_jmeno"], runtime::member_text(bundle, "technician_name")});
  prefill["google_runtime_bridge_sheet_name"] =
      normalize_bridge_sheet_name(prefill["google_runtime_bridge_sheet_name"]);
  if (!runtime::member_text(key, "copied_to").empty() && is_true(key, "copied_now")) {
    prefill["google_key_source_path"] = runtime::member_text(key, "copied_to");
  }

  TextRecord& m = out.metadata;
  m["path"] = std::string(source_label);
  m["technician_name"] = first_non_empty({runtime::member_text(bundle, "technician_name"), prefill["technik_jmeno"]});
  m["spreadsheet_url"] = first_non_empty({runtime::member_text(spreadsheet, "url"), prefill["sheets_url"]});
  m["spreadsheet_template_version"] = runtime::member_text(spreadsheet, "template_version");
  m["web_app_url"] = first_non_empty({runtime::member_text(apps_script, "web_app_url"), prefill["web_app_url"]});
  m["apps_script_template_version"] = runtime::member_text(apps_script, "template_version");
  m["calendar_id"] = runtime::member_text(google_side, "calendar_id");
  m["calendar_name"] = runtime::member_text(google_side, "calendar_name");
  m["google_setup_mode"] = prefill["google_setup_mode"];
  m["google_runtime_bridge_sheet_name"] = normalize_bridge_sheet_name(
      first_non_empty({runtime::member_text(*wizard_prefill, "google_runtime_bridge_sheet_name"),
                       runtime::member_text(apps_script, "runtime_bridge_sheet_name")}));
  for (const char* name :
       {"google_runtime_status", "google_runtime_status_detail", "google_runtime_token", "google_runtime_updated_at"}) {
    m[name] = prefill[name];
  }
  m["google_authorized_mailbox_email"] = first_non_empty(
      {prefill["google_authorized_mailbox_email"], runtime::member_text(google_side, "authorized_mailbox_email")});
  m["google_runtime_deployment_id"] =
      first_non_empty({prefill["google_runtime_deployment_id"], runtime::member_text(apps_script, "deployment_id")});
  m["authorization_required"] = is_true(next_steps, "authorization_required") ? "ano" : "ne";
  m["service_account_email"] = runtime::member_text(spreadsheet, "service_account_email");
  m["shared_with_google_email"] = runtime::member_text(spreadsheet, "shared_with_google_email");
  m["shared_with_google_role"] = runtime::member_text(spreadsheet, "shared_with_google_role");
  m["managed_by_google_account"] =
      first_non_empty({runtime::member_text(google_account, "email"),
                       runtime::member_text(google_side, "managed_by_google_account_email"),
                       runtime::member_text(google_side, "provisioned_by_google_account_email")});
  m["google_key_source_path"] = runtime::member_text(key, "source_path");
  m["google_key_copied_to"] = runtime::member_text(key, "copied_to");
  m["google_key_copied_now"] = is_true(key, "copied_now") ? "ano" : "ne";
  m["google_key_copy_error"] = runtime::member_text(key, "copy_error");
  m["authorization_menu_label"] =
      first_non_empty({runtime::member_text(next_steps, "authorization_menu_label"),
                       runtime::member_text(next_steps, "technician_authorization_menu_label")});
  m["authorization_google_account"] = runtime::member_text(next_steps, "authorization_google_account_email");
  m["authorization_note"] = runtime::member_text(next_steps, "authorization_note");
  return out;
}

// A file that isn't a JSON object is refused before parsing, and the path becomes the "path" entry
// that the status text prints first.
ProvisioningBundle load_google_provisioning_bundle_for_wizard(const fs::path& path) {
  return parse_google_provisioning_bundle_payload(read_json_object(path, "Google provisioning soubor"),
                                                  path_to_utf8(path));
}

// The source, technician, spreadsheet and web app lines are always printed, even without a value;
// the ones that go through add are left out when empty.
std::string google_bundle_status_text(std::string_view source_label, const TextRecord& prefill,
                                      const TextRecord& metadata) {
  const auto m = [&metadata](const char* name) { return field(metadata, name); };
  const auto pf = [&prefill](const char* name) { return field(prefill, name); };
  std::vector<std::string> lines;
  const auto add = [&lines](const std::string& label, const std::string& value) {
    if (!value.empty()) lines.push_back(label + value);
  };
  lines.push_back(std::string(source_label) + ": " + m("path"));
  lines.push_back("Technik: " + first_non_empty({m("technician_name"), pf("technik_jmeno")}));
  lines.push_back("Spreadsheet: " + first_non_empty({m("spreadsheet_url"), pf("sheets_url")}));
  const std::string web_app = first_non_empty({m("web_app_url"), pf("web_app_url")});
  // A missing URL is expected before authorisation, so it is explained and not left blank.
  lines.push_back(web_app.empty() ? std::string("Web App URL: (zatim se vytvori po Google autorizaci)")
                                  : "Web App URL: " + web_app);
  // The runtime lines make sense only for the per-technician mode, so other modes leave them out.
  if (trim(m("google_setup_mode")) == GOOGLE_RUNTIME_SETUP_MODE) {
    lines.emplace_back("Google runtime: dvoufázové navázání přes Google Sheet technika.");
    lines.push_back("LauncherRuntime: " + normalize_bridge_sheet_name(m("google_runtime_bridge_sheet_name")));
    lines.push_back("Stav runtime: " + google_runtime_status_label(m("google_runtime_status")));
  }
  add("Autorizovany mailbox: ", m("google_authorized_mailbox_email"));
  add("Runtime deployment ID: ", m("google_runtime_deployment_id"));
  add("Runtime aktualizovan: ", m("google_runtime_updated_at"));
  add("Calendar ID: ", m("calendar_id"));
  add("Kalendar: ", m("calendar_name"));
  add("Spreadsheet template: ", m("spreadsheet_template_version"));
  add("Apps Script template: ", m("apps_script_template_version"));
  add("Spravovany Google ucet: ", m("managed_by_google_account"));
  add("Service account share: ", m("service_account_email"));
  if (!m("shared_with_google_email").empty()) {
    lines.push_back("Sheet sdilen s: " + m("shared_with_google_email") + " (" +
                    first_non_empty({m("shared_with_google_role"), "reader"}) + ")");
  }
  add("Google key JSON: ", m("google_key_copied_to"));
  add("Google key warning: ", m("google_key_copy_error"));
  if (m("authorization_required") == "ano") {
    const std::string menu =
        first_non_empty({m("authorization_menu_label"), std::string(DEFAULT_AUTHORIZATION_MENU_LABEL)});
    // Falls back to the managing account; when both are empty, the sentence names the account that
    // deployed the script instead.
    const std::string account = first_non_empty({m("authorization_google_account"), m("managed_by_google_account")});
    lines.push_back(
        account.empty()
            ? "Dokonceni autorizace: pod uctem, ktery script nasadil, otevrit sheet a kliknout " + menu + "."
            : "Dokonceni autorizace: pod Google uctem " + account + " otevrit sheet a kliknout " + menu + ".");
  }
  add("Poznamka: ", m("authorization_note"));
  add("Detail runtime: ", m("google_runtime_status_detail"));
  add("Potrebny krok: ", m("google_runtime_required_action"));
  add("Otevrit: ", m("google_runtime_required_action_url"));
  return trim(runtime::join(lines, "\n"));
}

}  // namespace wizard

#include "wizard/wizard_google_flow.h"

#include "gui/background_job.h"
#include "gui/message_box.h"
#include "platform/browser.h"
#include "runtime/errors.h"
#include "runtime/log_utils.h"
#include "runtime/text.h"
#include "ui_material3/widgets.h"
#include "wizard/wizard_feedback.h"
#include "wizard/wizard_form.h"
#include "wizard/wizard_text.h"

#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace wizard {

GoogleFlow::GoogleFlow(WizardForm& form, const WizardFeedback& feedback, runtime::Services outside)
    : form_(form), feedback_(feedback), outside_(std::move(outside)) {}

void GoogleFlow::show_legacy_google_notice() {
  gui::MessageBox::information(
      feedback_.box_parent(), QStringLiteral("Google auto-setup je legacy"),
      QStringLiteral("Automaticke lokalni Google provisioning flow uz neni doporucene.\n\nPouzijte rucne pripraveny "
                     "Google Sheet, nasdilejte ho technikovi a bridge service accountu, pak zde vyplnte nebo "
                     "importujte spreadsheet_id, sheets_url a Google JSON."));
}

// The dialog starts at the path in the bundle field, or at the technik_root of the current layout
// when that field is blank. An empty answer from the dialog changes nothing.
void GoogleFlow::import_google_bundle() {
  QString start = form_.bundle_path_field()->text().trimmed();
  if (start.isEmpty()) start = path_qtext(form_.current_layout_paths().technik_root);
  const QString chosen = gui::MessageBox::open_file_name(
      feedback_.box_parent(), QStringLiteral("Vyberte Google provisioning bundle"), start, runtime::qtext(JSON_FILTER));
  if (!chosen.isEmpty()) import_google_bundle_from(config_path_text_to_path(chosen.toStdString()));
}

// Loading comes before any change, so a bundle that throws while being read leaves the form and
// context_ as they were.
bool GoogleFlow::import_google_bundle_from(const fs::path& path) {
  ProvisioningBundle bundle;
  try {
    bundle = load_google_provisioning_bundle_for_wizard(path);
  } catch (const std::exception& error) {
    feedback_.report_failure(
        {std::string("Google provisioning bundle import failed: ") + error.what(),
         QStringLiteral("Nepodarilo se nacist Google provisioning bundle: ") + error_text(error),
         QStringLiteral("Google provisioning bundle se nepodarilo nacist."), gui::BoxKind::critical,
         QStringLiteral("Google provisioning bundle - chyba"),
         QStringLiteral("Nepodarilo se nacist Google provisioning bundle:\n") + error_text(error)});
    return false;
  }
  std::vector<std::string> written;
  // An empty bundle value is skipped, so text already in that field stays. A bundle holding only
  // spreadsheet_id replaces that one field, and the log then names just that key.
  for (const char* key : {"technik_jmeno", "spreadsheet_id", "sheets_url", "web_app_url", "google_key_source_path"}) {
    const std::string value = field(bundle.prefill, key);
    if (value.empty()) continue;
    form_.text_field(key)->setText(runtime::qtext(value));
    written.emplace_back(key);
  }
  TextRecord record;
  // The record is walked for its names only. For each name the metadata wins over the prefill, and
  // a name found in neither reaches update_from as empty text.
  for (const auto& [name, unused] : context_.to_record()) {
    record[name] = first_non_empty({field(bundle.metadata, name), field(bundle.prefill, name)});
  }
  context_.update_from(record);
  // The loop above uses plain setText rather than set_text_programmatically, so the signature
  // mark, the server previews and the key status are brought up to date here, after the last field
  // is filled.
  form_.sync_signature_override();
  form_.refresh_server_previews();
  form_.refresh_google_key_status();
  form_.google_bundle_status_label()->setText(
      runtime::qtext(google_bundle_status_text("Nacteny Google provisioning bundle", bundle.prefill, bundle.metadata)));
  form_.bundle_path_field()->setText(path_qtext(path));
  feedback_.log(LogLevel::ok, QStringLiteral("Google provisioning bundle nacten: ") + path_qtext(path));
  if (!written.empty()) {
    feedback_.log(LogLevel::ok,
                  QStringLiteral("Predvyplnena Google pole: ") + runtime::qtext(runtime::join(written, ", ")));
  }
  feedback_.set_status(QStringLiteral("Google provisioning bundle nacten, Google pole jsou predvyplnena."), false);
  return true;
}

std::function<RuntimeState()> GoogleFlow::runtime_reader_for_current_form(const std::optional<fs::path>& key_path) {
  const std::string spreadsheet = form_.field_text("spreadsheet_id").toStdString();
  if (spreadsheet.empty()) throw runtime::UserError("Nejdřív doplňte Spreadsheet ID.");
  fs::path key;
  if (key_path && !key_path->empty()) {
    key = *key_path;
  } else if (const QString text = form_.field_text("google_key_source_path"); !text.isEmpty()) {
    key = config_path_text_to_path(text.toStdString());
  } else {
    key = form_.current_layout_paths().google_key_dest_path;
  }
  const std::string sheet = context_.google_runtime_bridge_sheet_name;
  return [spreadsheet, key, sheet, make_http = outside_.http] {
    runtime::GoogleSheetsOptions options;
    options.make_http = make_http;
    RuntimeState state = read_google_runtime_state(spreadsheet, key, sheet, std::move(options));
    state["runtime_bridge_sheet_name"] = sheet;
    return state;
  };
}

RuntimeState GoogleFlow::read_in_background(const std::function<RuntimeState()>& read, RuntimeWait wait) {
  auto waited = std::make_shared<RuntimeState>();
  gui::BackgroundJob job;
  QEventLoop loop;
  QObject::connect(&job, &gui::BackgroundJob::finished, &loop, &QEventLoop::quit);
  job.start([read, wait = std::move(wait), waited](const gui::BackgroundJob::Control& control) mutable {
    wait.stop_requested = [&control] { return control.stop_requested(); };
    *waited = wait_for_google_runtime_state(read, wait);
  });
  // Everything but the status line, which says what the window waits for
  // and must stay as legible as ever.
  std::vector<QPointer<QWidget>> switched_off;
  if (QWidget* window = feedback_.box_parent() != nullptr ? feedback_.box_parent()->window() : nullptr) {
    const QWidget* status = feedback_.status_bar();
    for (QWidget* part : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (part->isWindow() || !part->isEnabled() ||
          (status != nullptr && (part == status || part->isAncestorOf(status)))) {
        continue;
      }
      part->setEnabled(false);
      switched_off.emplace_back(part);
    }
  }
  loop.exec();
  for (const QPointer<QWidget>& part : switched_off) {
    if (part) part->setEnabled(true);
  }
  // The loop also ends when the application quits; the wait ends with it.
  job.request_stop();
  job.wait();
  return *waited;
}

// The two records are taken by value because the state's entries are laid over them here. The
// caller's copies stay unchanged, and what the state says wins over what the caller filled in.
void GoogleFlow::apply_runtime_state_to_form(const QString& source_label, const RuntimeState& state, TextRecord prefill,
                                             TextRecord metadata) {
  TextRecord values;
  values["google_setup_mode"] = std::string(GOOGLE_RUNTIME_SETUP_MODE);
  values["google_runtime_bridge_sheet_name"] = normalize_bridge_sheet_name(
      first_non_empty({field(state, "runtime_bridge_sheet_name"), context_.google_runtime_bridge_sheet_name}));
  const std::pair<const char*, const char*> from_state[] = {
      {"status", "google_runtime_status"},
      {"status_detail", "google_runtime_status_detail"},
      {"required_action", "google_runtime_required_action"},
      {"required_action_url", "google_runtime_required_action_url"},
      {"authorized_mailbox_email", "google_authorized_mailbox_email"},
      {"runtime_token", "google_runtime_token"},
      {"runtime_deployment_id", "google_runtime_deployment_id"},
      {"updated_at", "google_runtime_updated_at"},
  };
  for (const auto& [state_key, name] : from_state) values[name] = field(state, state_key);
  // The address in the state goes first and the one already in prefill is the fallback. When both
  // are empty, the check below leaves the form's field alone instead of clearing it.
  values["web_app_url"] = first_non_empty({field(state, "runtime_web_app_url"), field(prefill, "web_app_url")});
  for (const auto& [name, value] : values) {
    metadata[name] = value;
    prefill[name] = value;
  }
  context_.update_from(prefill);
  if (!values["web_app_url"].empty()) {
    form_.set_text_programmatically(form_.text_field("web_app_url"), runtime::qtext(values["web_app_url"]));
  }
  form_.google_bundle_status_label()->setText(
      runtime::qtext(google_bundle_status_text(source_label.toStdString(), prefill, metadata)));
}

Json GoogleFlow::take_ready_runtime(const RuntimeState& state, const std::optional<Json>& base, bool interactive) {
  const std::string sheet =
      first_non_empty({field(state, "runtime_bridge_sheet_name"), context_.google_runtime_bridge_sheet_name,
                       std::string(GOOGLE_RUNTIME_BRIDGE_SHEET_NAME)});
  // Without a base the merge starts from an empty object, so the result then holds only what the
  // state and the sheet name contribute.
  const Json merged = build_google_runtime_config_payload(base.value_or(Json::object()), state, sheet);
  // A member that is missing or not a string reads as empty text; calling get on it unchecked
  // would throw.
  const auto merged_text = [&merged](const char* key) {
    const auto found = merged.find(key);
    return found != merged.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  const TextRecord prefill = {{"technik_jmeno", form_.field_text("technik_jmeno").toStdString()},
                              {"spreadsheet_id", merged_text("spreadsheet_id")},
                              {"sheets_url", merged_text("sheets_url")},
                              {"web_app_url", merged_text("web_app_url")}};
  const TextRecord metadata = {{"path", first_non_empty({form_.bundle_path_field()->text().trimmed().toStdString(),
                                                         std::string("LauncherRuntime")})},
                               {"technician_name", form_.field_text("technik_jmeno").toStdString()},
                               {"spreadsheet_url", merged_text("sheets_url")}};
  apply_runtime_state_to_form(QStringLiteral("Nacteny LauncherRuntime"), state, prefill, metadata);
  const QString mailbox = runtime::qtext(merged_text("google_authorized_mailbox_email"));
  const QString url = runtime::qtext(merged_text("web_app_url"));
  // Both values go into one arg call, which replaces the markers in a single pass. With chained
  // calls, a percent sign and digit inside the first value would be taken for a marker.
  feedback_.log(LogLevel::ok, QStringLiteral("Google runtime nacten: mailbox %1 | Web App %2").arg(mailbox, url));
  if (interactive) {
    gui::MessageBox::information(feedback_.box_parent(), QStringLiteral("Google runtime pripraven"),
                                 QStringLiteral("Google autorizace je hotova.\n\nČteme zprávy z %1\nWeb App URL: "
                                                "%2\n\nTeď můžete config normálně uložit.")
                                     .arg(mailbox, url));
  }
  return merged;
}

// A browser that fails to open is only logged, since the technician can still open the sheet by
// hand and then confirm. Any answer but OK throws, which ends the handshake before the waiting
// starts.
void GoogleFlow::ask_for_authorisation() {
  const QString sheets_url = form_.field_text("sheets_url");
  if (!sheets_url.isEmpty()) {
    try {
      platform::open_web_address(sheets_url.toStdString());
      feedback_.log(LogLevel::sys, QStringLiteral("Oteviram Google Sheet pro autorizaci: ") + sheets_url);
    } catch (const std::exception& error) {
      feedback_.log(LogLevel::warn,
                    QStringLiteral("Nepodarilo se automaticky otevrit Google Sheet: ") + error_text(error));
    }
  }
  const QMessageBox::StandardButton answer = gui::MessageBox::ask(
      feedback_.box_parent(), gui::BoxKind::question, QStringLiteral("Dokoncit Google autorizaci"),
      QStringLiteral("1. Prihlaste se do spravneho Google uctu technika.\n2. V otevrenem sheetu kliknete na Skripty > "
                     "Povolit Tarvo Launcher.\n3. Po dokonceni consentu se vratte sem a stisknete OK.\n\nPokud e-mail "
                     "nebo mailbox nebude sedet, wizard to po navratu vypise."),
      QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
  if (answer != QMessageBox::Ok) throw runtime::UserError("Google autorizace nebyla dokoncena.");
}

std::optional<Json> GoogleFlow::finalize_google_runtime_setup(bool interactive, const std::optional<Json>& current,
                                                              const std::optional<fs::path>& key_path) {
  if (!context_.handshake_required()) return current;
  const std::function<RuntimeState()> read = runtime_reader_for_current_form(key_path);
  // A wait without time: exactly one read.
  const RuntimeState state = read_in_background(read, {.timeout = {}, .interval = {}, .stop_requested = {}});
  if (google_runtime_is_ready(state)) return take_ready_runtime(state, current, interactive);
  if (!interactive) return current;
  ask_for_authorisation();
  feedback_.set_status_text(QStringLiteral("Cekam na potvrzeni Google runtime z LauncherRuntime..."));
  feedback_.log(LogLevel::step, QStringLiteral("Po potvrzeni Google consentu cekam na aktualizaci LauncherRuntime."));
  const RuntimeState waited = read_in_background(read, runtime_wait_);
  if (google_runtime_is_ready(waited)) return finalize_google_runtime_setup(false, current, key_path);
  throw runtime::UserError(google_runtime_not_ready_text(waited));
}

void GoogleFlow::finalize_google_runtime_from_button() {
  try {
    // The merged configuration is dropped here; what remains of this call is what it put into the
    // form and context_.
    finalize_google_runtime_setup(true, form_.template_config());
    feedback_.set_status(QStringLiteral("Google runtime pripraven, muzete ulozit config."), false);
  } catch (const std::exception& error) {
    feedback_.report_failure({{},
                              QStringLiteral("Google autorizace se nepodarila dokoncit: ") + error_text(error),
                              QStringLiteral("Google autorizace se nepodarila dokoncit."),
                              gui::BoxKind::warning,
                              QStringLiteral("Google autorizace"),
                              error_text(error)});
  }
}

}  // namespace wizard

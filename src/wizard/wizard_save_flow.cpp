/*
 * Carries one press of a save button from the form to the files on disk. save drives the steps in
 * a fixed order: the form is checked, the Google runtime is merged into a working copy of the
 * checked data, that copy is written, and the result is logged and then either shown in a box or
 * followed by the launcher start. A step that fails reports through the shared feedback object and
 * hands back an empty or false result, so save has nothing left to do but return its outcome.
 */
#include "wizard/wizard_save_flow.h"

#include "gui/message_box.h"
#include "runtime/log_utils.h"
#include "runtime/text.h"
#include "wizard/google_runtime.h"
#include "wizard/wizard_feedback.h"
#include "wizard/wizard_form.h"
#include "wizard/wizard_google_flow.h"
#include "wizard/wizard_text.h"

#include <QStringList>

namespace wizard {

using runtime::path_to_utf8;

namespace {

// The prefix goes before every item and the line break only between items: "a" and "b" with the
// prefix "- " give "- a\n- b", and an empty list gives an empty text.
QString joined_lines(const std::vector<std::string>& items, const char* prefix) {
  QStringList lines;
  for (const auto& item : items) lines << runtime::qtext(prefix) + runtime::qtext(item);
  return lines.join(QLatin1Char('\n'));
}

// The trimmed text of a member that is a text; empty for anything else.
std::string trimmed_text_member(const Json& object, const char* key) {
  const auto found = object.find(key);
  // The type check has to come before get, which throws when the member holds a number or null.
  return found != object.end() && found->is_string() ? runtime::trim(found->get<std::string>()) : std::string();
}

}  // namespace

// The form, the Google flow and the feedback are kept as references, so they must outlive this
// object. The launcher start begins as launch_main_launcher and stays so until set_launcher_start
// replaces it.
SaveFlow::SaveFlow(WizardForm& form, GoogleFlow& google, const WizardFeedback& feedback, bool migration_mode)
    : form_(form),
      google_(google),
      feedback_(feedback),
      migration_mode_(migration_mode),
      launcher_start_(launch_main_launcher) {}

// Writes to two logs: a short account to the runtime log, and a fuller one, with the folders,
// backups and migration results, to the wizard's own log.
void SaveFlow::log_saved(const SaveOutcome& outcome, const std::string& mailbox) {
  const LayoutPaths& layout = outcome.layout;
  runtime::log_ok("Config ulozen: " + path_to_utf8(layout.config_output_path));
  runtime::log_ok("Pracovni slozky pripraveny: " + path_to_utf8(outcome.folders_root));
  runtime::log_ok("Google key pripraven: " + path_to_utf8(layout.google_key_dest_path));
  if (!mailbox.empty()) runtime::log_ok("Google runtime mailbox: " + mailbox);

  feedback_.log(LogLevel::ok, QStringLiteral("Config ulozen: ") + path_qtext(layout.config_output_path));
  feedback_.log(LogLevel::ok, QStringLiteral("Data root aktivovan: ") + path_qtext(layout.data_root));
  feedback_.log(LogLevel::ok, QStringLiteral("Pracovni slozky root pripraven: ") + path_qtext(outcome.folders_root));
  feedback_.log(LogLevel::ok, QStringLiteral("Klienti pripraveny: ") + path_qtext(outcome.klienti_path));
  feedback_.log(LogLevel::ok, QStringLiteral("Fotky z mobilu pripraveny: ") + path_qtext(outcome.fotky_path));
  feedback_.log(LogLevel::sys, runtime::qtext(runtime::summarize_migration(outcome.migration)));
  if (outcome.config_backup) {
    feedback_.log(LogLevel::warn,
                  QStringLiteral("Predchozi config zazalohovan: ") + path_qtext(*outcome.config_backup));
  }
  if (outcome.key_backup) {
    feedback_.log(LogLevel::warn,
                  QStringLiteral("Predchozi Google key zazalohovan: ") + path_qtext(*outcome.key_backup));
  }
  // A conflict names the target that was kept. The loop after it names the backup instead, because
  // that is where the replaced content can be found.
  for (const auto& conflict : outcome.migration.conflicts) {
    feedback_.log(LogLevel::warn,
                  QStringLiteral("Migrace konflikt - ponechan existujici cil: ") + runtime::qtext(conflict.target));
  }
  for (const auto& replaced : outcome.migration.overwritten) {
    feedback_.log(LogLevel::warn,
                  QStringLiteral("Migrace nahradila cil, puvodni obsah je zde: ") + runtime::qtext(replaced.backup));
  }
  feedback_.log(LogLevel::ok, QStringLiteral("Google key pripraven: ") + path_qtext(layout.google_key_dest_path));
  if (!mailbox.empty()) {
    feedback_.log(LogLevel::ok, QStringLiteral("Google mailbox pro cteni mailu: ") + runtime::qtext(mailbox));
  }
}

// The form is read anew on each call, so a second press sees what was corrected after the first.
// Errors are handled before warnings: a form with two errors and one warning shows just the
// errors, and the warning comes up once the errors are gone.
std::optional<NormalizedForm> SaveFlow::validated_form() {
  feedback_.set_status(QStringLiteral("Kontroluji zadane hodnoty..."), true);
  feedback_.log(LogLevel::step, QStringLiteral("Kontroluji zadane hodnoty..."));
  NormalizedForm form;
  // An exception here means the check itself could not be completed, unlike the errors list below,
  // which is the result of a completed check.
  try {
    form = normalize_form(form_.template_config(), form_.values(), google_.context());
  } catch (const std::exception& error) {
    feedback_.report_failure({std::string("Setup validation failed: ") + error.what(),
                              QStringLiteral("Setup validation failed: ") + error_text(error),
                              QStringLiteral("Validace selhala."), gui::BoxKind::critical,
                              QStringLiteral("Setup chyba"),
                              QStringLiteral("Validace selhala:\n") + error_text(error)});
    return std::nullopt;
  }
  if (!form.errors.empty()) {
    std::vector<QString> details;
    for (const auto& error : form.errors) details.push_back(runtime::qtext(error));
    const QString listed = joined_lines(form.errors, "- ");
    feedback_.report_failure({"Setup validation blocked save:\n" + listed.toStdString(),
                              QStringLiteral("Ulozeni zablokovano kvuli povinnym chybam."),
                              QStringLiteral("Doplnte povinna pole."), gui::BoxKind::critical,
                              QStringLiteral("Setup chyba"),
                              QStringLiteral("Pred ulozenim je potreba opravit:\n\n") + listed, std::move(details)});
    return std::nullopt;
  }
  if (!form.warnings.empty()) {
    const QMessageBox::StandardButton answer =
        gui::MessageBox::ask(feedback_.box_parent(), gui::BoxKind::warning, QStringLiteral("Setup varovani"),
                             QStringLiteral("Setup muze pokracovat, ale zustanou tato varovani:\n\n") +
                                 joined_lines(form.warnings, "- ") + QStringLiteral("\n\nChcete pokracovat?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Any answer but Yes cancels, and No is passed as the default button. This path makes no
    // failure report, so it has to replace the "checking" status itself.
    if (answer != QMessageBox::Yes) {
      feedback_.set_status(QStringLiteral("Ulozeni zruseno po varovani."), false);
      feedback_.log(LogLevel::warn, QStringLiteral("Uzivatel zrusil ulozeni po zobrazeni varovani."));
      return std::nullopt;
    }
  }
  return form;
}

// A missing or non-text mode reads as empty and, like any other mode that differs from the
// two-step one, passes with the configuration untouched.
bool SaveFlow::take_google_runtime(Json& config, const fs::path& key_path) {
  if (trimmed_text_member(config, "google_setup_mode") != GOOGLE_RUNTIME_SETUP_MODE) return true;
  feedback_.log(LogLevel::step, QStringLiteral("Kontroluji technikovu Google runtime vazbu..."));
  try {
    // The configuration is replaced only after the call has returned a merged one. A return
    // without a value keeps the current configuration and still counts as success; failure is
    // signalled by an exception.
    if (std::optional<Json> merged = google_.finalize_google_runtime_setup(true, config, key_path)) {
      config = std::move(*merged);
    }
  } catch (const std::exception& error) {
    feedback_.report_failure({std::string("Google runtime setup not ready: ") + error.what(),
                              QStringLiteral("Google runtime neni pripraven: ") + error_text(error),
                              QStringLiteral("Google runtime neni pripraven."), gui::BoxKind::warning,
                              QStringLiteral("Google runtime neni pripraven"), error_text(error)});
    return false;
  }
  return true;
}

// The data root is taken from the form at this moment, not from the checked result. An empty
// return does not mean an untouched disk, since write_setup keeps what it did before the failing
// step.
std::optional<SaveOutcome> SaveFlow::write(const Json& config, const fs::path& key_path) {
  try {
    return write_setup({config, key_path, form_.selected_data_root(), migration_mode_});
  } catch (const std::exception& error) {
    feedback_.report_failure({std::string("Setup save failed: ") + error.what(),
                              QStringLiteral("Ulozeni setupu selhalo: ") + error_text(error),
                              QStringLiteral("Ulozeni selhalo."), gui::BoxKind::critical, QStringLiteral("Setup chyba"),
                              QStringLiteral("Nepodarilo se ulozit setup:\n") + error_text(error)});
    return std::nullopt;
  }
}

void SaveFlow::show_saved(const LayoutPaths& layout, const std::string& mailbox) {
  // Both paths go into a single arg call, which fills %1 and %2 in one pass. With chained calls, a
  // path that itself contains "%2" would be altered by the second one.
  QString text = QStringLiteral("Config byl ulozen.\n\n- %1\n- %2\n\n")
                     .arg(path_qtext(layout.config_output_path), path_qtext(layout.google_key_dest_path));
  if (!mailbox.empty()) text += QStringLiteral("Čteme zprávy z %1\n\n").arg(runtime::qtext(mailbox));
  text += QStringLiteral("Ted muzete launcher spustit normalne.");
  gui::MessageBox::information(feedback_.box_parent(), QStringLiteral("Setup hotov"), text);
}

SaveFlow::Outcome SaveFlow::start_launcher() {
  feedback_.log(LogLevel::step, QStringLiteral("Spoustim hlavni launcher..."));
  try {
    // An empty function set as the start throws std::bad_function_call, which the handler below
    // reports like any other failed start.
    launcher_start_();
  } catch (const std::exception& error) {
    feedback_.report_failure(
        {std::string("Setup saved but launcher restart failed: ") + error.what(),
         QStringLiteral("Config je ulozen, ale spusteni launcheru selhalo: ") + error_text(error),
         {},
         gui::BoxKind::warning,
         QStringLiteral("Launcher nespusten"),
         QStringLiteral("Config je ulozen, ale launcher se nepodarilo spustit automaticky:\n") + error_text(error)});
    return Outcome::saved;
  }
  feedback_.log(LogLevel::ok, QStringLiteral("Hlavni launcher byl spusten."));
  return Outcome::saved_and_started;
}

SaveFlow::Outcome SaveFlow::save(bool launch_after) {
  const std::optional<NormalizedForm> checked = validated_form();
  if (!checked) return Outcome::not_saved;
  // A copy, because the Google step may replace the whole configuration while the key path is
  // still read from the checked form.
  Json config = checked->data;
  // Must come before the write, so that a runtime that is not ready stops the save before
  // write_setup is called.
  if (!take_google_runtime(config, checked->key_path)) return Outcome::not_saved;
  const std::optional<SaveOutcome> outcome = write(config, checked->key_path);
  if (!outcome) return Outcome::not_saved;

  // Read after the merge, so an address brought in by the Google step is seen. When it is empty,
  // the logs and the box leave the mailbox out.
  const std::string mailbox = trimmed_text_member(config, "google_authorized_mailbox_email");
  log_saved(*outcome, mailbox);
  feedback_.set_status(QStringLiteral("Setup ulozen. Launcher je pripraven."), false);
  form_.refresh_google_key_status();
  // The success box appears only when no start was asked for. With launch_after set, a start that
  // throws shows its own warning box and the outcome is saved, not not_saved.
  if (!launch_after) {
    show_saved(outcome->layout, mailbox);
    return Outcome::saved;
  }
  return start_launcher();
}

}  // namespace wizard

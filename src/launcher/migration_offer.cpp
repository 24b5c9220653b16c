/*
 * Carries a legacy installation through migration across two runs of the launcher. One run asks,
 * migrates, writes a status and starts a successor; the next loads that status, shows it as a
 * notice and may then make its own offer. Timers and modal boxes can interleave, so three flags
 * keep the notice and the offer from overlapping and the question from being asked twice.
 * load_pending_status() has to run before the notice timer fires, or there is nothing to show.
 */
#include "launcher/migration_offer.h"

#include "runtime/qt_text.h"

#include "runtime/child_process.h"

#include "gui/message_box.h"
#include "launcher/update/update_controller.h"
#include "launcher/window_host.h"
#include "platform/platform.h"
#include "runtime/launcher_logger.h"
#include "runtime/layout_migration.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"

#include <QCoreApplication>

namespace launcher {

using runtime::path_qtext;
using runtime::qtext;

namespace log = runtime::launcher_log;
using runtime::path_to_utf8;

namespace {

// While a task runs the offer waits: a restart would end the task.
constexpr int TASK_WAIT_POLL_MS = 1000;

}  // namespace

// Turns a failed start into text, so the caller tests one optional: empty means success, a value
// holds the reason.
std::optional<std::string> restart_own_executable() {
  try {
    runtime::start_outliving_process();
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
}

MigrationOffer::MigrationOffer(WindowHost& host, UpdateController& status, QObject* parent)
    : QObject(parent), host_(host), status_(status), restarter_(restart_own_executable) {
  // One timeout gives one new check; offer_if_applicable() starts the timer again as long as a
  // task is still running.
  task_wait_.setSingleShot(true);
  task_wait_.setInterval(TASK_WAIT_POLL_MS);
  connect(&task_wait_, &QTimer::timeout, this, &MigrationOffer::offer_if_applicable);
}

void MigrationOffer::load_pending_status() {
  runtime::PendingMigrationStatus pending = runtime::take_pending_migration_status();
  if (!pending.error.empty()) {
    log::log_warn("⚠️ Nejde načíst stav poslední migrace: " + pending.error);
  }
  // Taken over even after a read error; show_pending_notice() drops a missing or empty status.
  pending_ = std::move(pending.status);
}

// The offer comes due 140 ms after the notice (260 against 120), so it usually fires while the
// notice is still open. With this object as context, neither call happens once it is destroyed.
void MigrationOffer::schedule_after_startup() {
  QTimer::singleShot(MIGRATION_NOTICE_DELAY_MS, this, &MigrationOffer::show_pending_notice);
  QTimer::singleShot(MIGRATION_OFFER_DELAY_MS, this, &MigrationOffer::offer_if_applicable);
}

void MigrationOffer::show_pending_notice() {
  if (!pending_ || pending_->empty()) {
    pending_.reset();
    return;
  }
  // Cleared before the box, so that it shows once whatever happens during it.
  const runtime::Json status = std::move(*pending_);
  pending_.reset();
  log::log_sys("✅ Dokoncena migrace byla potvrzena po restartu launcheru.");
  // The modal box runs its own event loop, in which the offer's timer can fire; this flag makes
  // that call postpone itself.
  notice_open_ = true;
  gui::MessageBox::information(host_.dialog_parent(), QStringLiteral("Migrace dokončena"),
                               qtext(runtime::migration_notice_text(status)));
  notice_open_ = false;
  if (offer_waiting_) {
    offer_waiting_ = false;
    offer_if_applicable();
  }
}

// Reached from the startup timer, the task wait and the closing notice, so every condition is
// tested afresh on each call. Until the question is really asked, offer_shown_ stays false and a
// later call can still ask.
void MigrationOffer::offer_if_applicable() {
  if (offer_shown_) return;
  if (notice_open_) {
    // The offer's timer ran out while the notice was open: ask once it is closed.
    offer_waiting_ = true;
    return;
  }
  if (!runtime::legacy_migration_offer_applies()) return;
  if (host_.task_running()) {
    task_wait_.start();
    return;
  }
  // Set before the box opens, since another call could arrive from its event loop. It also makes a
  // refusal final for this object.
  offer_shown_ = true;
  const QMessageBox::StandardButton answer = gui::MessageBox::ask(
      host_.dialog_parent(), gui::BoxKind::question, QStringLiteral("Migrace datoveho rootu"),
      qtext(runtime::legacy_migration_offer_text()), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  if (answer != QMessageBox::Yes) {
    log::log_sys("ℹ️ Migrace legacy layoutu byla odlozena uzivatelem.");
    return;
  }
  run_migration();
}

// Runs synchronously from copying to restart, and every path emits migration_finished once. A
// failed copy ends early with this launcher still running; after a successful copy the data root
// stays active even if the restart fails.
void MigrationOffer::run_migration() {
  const fs::path target = runtime::get_default_data_root();
  status_.set_update_status(QStringLiteral("Migruji legacy data do noveho data rootu…"), true);
  log::log_sys("🧭 Spoustim automatickou migraci legacy layoutu do: " + path_to_utf8(target));

  runtime::DataRootMigration migration;
  try {
    migration = runtime::migrate_legacy_layout_to_data_root(target);
  } catch (const std::exception& error) {
    log::log_err(std::string("❌ Automaticka migrace legacy layoutu selhala: ") + error.what());
    status_.set_update_status(QStringLiteral("Automaticka migrace legacy layoutu selhala."), false);
    gui::MessageBox::critical(host_.dialog_parent(), QStringLiteral("Migrace selhala"),
                              QStringLiteral("Automaticka migrace legacy layoutu selhala.\n\n") +
                                  QString::fromStdString(error.what()) +
                                  QStringLiteral("\n\nData ve slozce Technik zustala beze zmeny."));
    // Emitted after the box closes, so listeners react only once the user has seen the error.
    emit migration_finished(false, false);
    return;
  }

  const std::string summary = runtime::summarize_migration(migration.summary);
  log::log_sys("✅ " + summary);
  if (const std::size_t overwritten = migration.summary.overwritten.size(); overwritten > 0) {
    log::log_warn("↺ V cili uz existovaly soubory, tak jsem je pri migraci nahradil legacy obsahem (" +
                  std::to_string(overwritten) + " polozek).");
  }
  status_.show_temporary_status(QStringLiteral("Migrace hotova. Launcher se restartuje v novem rezimu…"), 0);
  // Written before the restart because the successor reads it during its own startup.
  try {
    runtime::write_migration_status(migration.data_root, migration.summary);
  } catch (const std::exception& error) {
    // The data root is active already; only the notice after the restart is lost.
    log::log_warn(std::string("⚠️ Nejde zapsat stav migrace: ") + error.what());
  }

  // A value here means failure: the method returns without end_launcher(), so the user keeps a
  // running launcher.
  if (const std::optional<std::string> failure = restarter_()) {
    log::log_err("❌ Migrace byla hotova, ale restart launcheru selhal: " + *failure);
    status_.set_update_status(QStringLiteral("Migrace hotova, ale restart selhal."), false);
    const QStringList lines = {QStringLiteral("Data root uz byl aktivovan:"),
                               path_qtext(migration.data_root),
                               QString(),
                               QStringLiteral("Migrace: ") + qtext(summary),
                               QString(),
                               QStringLiteral("Launcher se ale nepodarilo restartovat automaticky:"),
                               qtext(*failure)};
    gui::MessageBox::warning(host_.dialog_parent(), QStringLiteral("Migrace hotova"), lines.join(QLatin1Char('\n')));
    emit migration_finished(true, false);
    return;
  }
  // Listeners hear of the success before shutdown begins.
  emit migration_finished(true, true);
  end_launcher();
}

void MigrationOffer::end_launcher() {
  // A handler replaces the whole shutdown, so neither the window nor the application is closed
  // here.
  if (exit_handler_) {
    exit_handler_();
    return;
  }
  host_.close_window();
  // Asks the event loop to end directly, without relying on the closing window to do it.
  QCoreApplication::quit();
}

}  // namespace launcher

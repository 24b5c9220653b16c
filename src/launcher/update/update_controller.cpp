#include "launcher/update/update_controller.h"

#include "runtime/qt_text.h"

#include "launcher/launcher_config.h"
#include "launcher/update/update_status.h"
#include "launcher/update/version_dialog.h"
#include "launcher/window_host.h"
#include "runtime/launcher_logger.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"

#include <QClipboard>
#include <QGuiApplication>

namespace launcher {

using runtime::qtext;

namespace log = runtime::launcher_log;

UpdateController::UpdateController(WindowHost& host, QObject* parent) : QObject(parent), host_(host) {
  qRegisterMetaType<UpdateCheckResult>();
  status_reset_timer_.setSingleShot(true);
  connect(&status_reset_timer_, &QTimer::timeout, this, [this] {
    if (!task_running()) {
      show_idle_status();
    }
  });
  connect(this, &UpdateController::update_check_finished, this, &UpdateController::handle_check_result,
          Qt::QueuedConnection);
  connect(&check_job_, &gui::BackgroundJob::finished, this, [this] {
    // run_update_check reports every failure in its result; anything else
    // thrown is a failure of the check all the same.
    UpdateCheckResult result = *check_result_;
    if (const std::optional<std::string> failure = check_job_.error_text()) {
      result.ok = false;
      result.error = "Update check failed: " + *failure;
    }
    emit update_check_finished(result);
  });
}

// The job's end stops a check still running and waits for it.
UpdateController::~UpdateController() = default;

void UpdateController::show_panel(const UpdatePanelState& state) {
  host_.update_panel().show_state(state);
}

bool UpdateController::task_running() const {
  return host_.task_running();
}

void UpdateController::show_idle_status() {
  host_.show_status(QStringLiteral("Stav: připraveno"), false);
}

void UpdateController::show_temporary_status(const QString& message, int timeout_ms) {
  if (task_running()) {
    return;
  }
  status_reset_timer_.stop();
  host_.show_status(message.isEmpty() ? QStringLiteral("Stav: připraveno") : message, false);
  if (timeout_ms > 0) {
    status_reset_timer_.start(timeout_ms);
  }
}

void UpdateController::set_update_status(const QString& status, bool busy) {
  status_reset_timer_.stop();
  host_.show_status(status.isEmpty() ? QStringLiteral("Pracuji s aktualizaci…") : status, busy);
}

bool UpdateController::start_check(const std::optional<std::string>& local_version, bool auto_apply,
                                   const std::string& trigger) {
  if (check_running_) {
    log::log_warn("⚠️ Kontrola aktualizace uz bezi.");
    show_temporary_status(QStringLiteral("Kontrola aktualizace uz bezi."), 3000);
    return false;
  }
  UpdateCheckRequest request;
  request.local_version = local_version ? *local_version : installed_version();
  request.auto_apply = auto_apply;
  request.trigger = trigger;
  if (trigger == TRIGGER_STARTUP) {
    log::log_sys("🔎 Local version: " + unknown_if_empty(request.local_version));
  }
  // Settings are read here, on the GUI thread; the worker gets copies.
  request.endpoint = update_endpoint(host_.configuration(), [](const std::string& line) { log::log_warn(line); });
  request.channel = update_channel(host_.configuration());
  // The device id is worked out by the worker, and only for a check that is
  // sent: its digest loads the crypto module, which a skipped check (a
  // development build, no server set) never needs.

  check_running_ = true;
  set_update_status(QStringLiteral("Hledam novou verzi…"), true);
  check_result_ = std::make_shared<UpdateCheckResult>();
  check_result_->local_version = request.local_version;
  check_result_->auto_apply = request.auto_apply;
  check_result_->trigger = request.trigger;
  check_job_.start([request, result = check_result_,
                    services = host_.outside_services()](const gui::BackgroundJob::Control& control) mutable {
    request.cancelled = [&control] { return control.stop_requested(); };
    *result = run_update_check(request, services);
  });
  return true;
}

void UpdateController::start_startup_check() {
  try {
    if (!start_check(std::nullopt, true, std::string(TRIGGER_STARTUP))) {
      // A refused check brings no result of its own to wait for, so the follow-up is released
      // here.
      run_startup_follow_up();
    }
  } catch (const std::exception& error) {
    // The exception may come after the flag was set, for instance when no thread could be started;
    // every later check would then be refused.
    check_running_ = false;
    log::log_warn(std::string("⚠️ Update check failed: ") + error.what());
    show_idle_status();
    run_startup_follow_up();
  }
}

void UpdateController::run_startup_follow_up() {
  if (follow_up_done_) {
    return;
  }
  // Set before the signal, so a slot that leads back here does not emit it again.
  follow_up_done_ = true;
  emit startup_follow_up();
}

void UpdateController::finish_case(const UpdateCheckResult& result) {
  // Checks started from the version dialog do not release the start-up follow-up.
  if (result.trigger == TRIGGER_STARTUP) {
    run_startup_follow_up();
  }
}

// The order of the tests matters: skipped, failed, already latest, found but not to be installed,
// found while a task runs, and last found and ready to install. Each branch returns, so just one
// applies. The first three open the panel only for debug triggers; a found update is shown in the
// panel whatever the trigger.
void UpdateController::handle_check_result(const UpdateCheckResult& result) {
  using State = UpdatePanelState;
  // Cleared before anything is displayed: the display helpers process events, and a new check may
  // be started from them.
  check_running_ = false;
  last_check_ = result;
  const bool debug = is_debug_trigger(result.trigger);
  const QString local_line = qtext("Verze: " + unknown_if_empty(result.local_version));
  const std::string latest = unknown_if_empty(result.latest_version);
  // A blank local version is replaced by the installed one here, while local_line says "unknown".
  // With v1.2.0 installed and v1.3.0 found, a blank one still gives "Verze: v1.2.0 -> v1.3.0".
  const QString transition = qtext(version_transition_text(
      runtime::is_blank(result.local_version) ? installed_version() : result.local_version, latest));
  const QString notes = qtext(result.release_notes);

  if (result.skipped) {
    const std::string message = result.message.empty() ? "Kontrola aktualizace byla preskocena." : result.message;
    log::log_sys("ℹ️ " + message);
    if (debug) {
      show_temporary_status(qtext(message), 4000);
      show_panel(State::message(QStringLiteral("Kontrola aktualizace"), qtext(message), local_line));
    } else if (!task_running()) {
      // The busy text set by start_check has no time-out and would stay; while a task runs, the
      // status bar is left to that task.
      show_idle_status();
    }
    finish_case(result);
    return;
  }
  if (!result.ok) {
    const std::string error = result.error.empty() ? "Kontrola aktualizace selhala bez detailu." : result.error;
    log::log_warn("⚠️ " + error);
    show_temporary_status(QStringLiteral("Kontrolu aktualizace se nepodarilo dokoncit."), 5000);
    if (debug) {
      show_panel(State::message(QStringLiteral("Kontrola aktualizace selhala"), qtext(error), local_line));
    }
    finish_case(result);
    return;
  }
  if (!result.update_available) {
    log::log_sys("✅ Update: already latest.");
    show_temporary_status(QStringLiteral("Mate aktualni verzi."), 3500);
    if (debug) {
      show_panel(
          State::message(QStringLiteral("Kontrola aktualizace"), QStringLiteral("Mate aktualni verzi."), local_line));
    }
    finish_case(result);
    return;
  }
  log::log_sys("⬇️ Update found: " + latest);
  // Both checks of the version dialog pass false and end here; the start-up check passes true and
  // goes on.
  if (!result.auto_apply) {
    show_temporary_status(qtext("K dispozici je verze " + latest + "."), 4500);
    show_panel(State::message(
        QStringLiteral("K dispozici je aktualizace"),
        QStringLiteral("Debug kontrola nic neinstaluje. Slouzi jen pro overeni dostupne verze a metadat."), transition,
        notes));
    finish_case(result);
    return;
  }
  // Asked now and not when the check began, because a task may have started during the request.
  // Nothing is queued for later: the panel asks the user to check again.
  if (task_running()) {
    log::log_warn("⚠️ Update found, ale launcher je prave zaneprazdneny. Automaticka instalace se odklada.");
    // The status bar belongs to the running task: the message is ignored then.
    show_temporary_status(qtext("Aktualizace " + latest + " je pripravena, ale launcher prave neco spousti."), 5000);
    show_panel(State::message(QStringLiteral("Aktualizace ceka"),
                              QStringLiteral("Nova verze byla nalezena, ale launcher prave spousti jinou ulohu. "
                                             "Zkontrolujte aktualizaci znovu po dokonceni bezici prace."),
                              transition, notes));
    finish_case(result);
    return;
  }
  set_update_status(qtext("Nalezena aktualizace " + latest + "."), true);
  show_panel(State::working(QStringLiteral("Nalezena aktualizace"),
                            qtext("Byla nalezena verze " + latest + ". Po stazeni se launcher automaticky restartuje."),
                            transition, notes));
  // The short delay returns to the event loop before the installation begins. The result is
  // captured by copy because the reference may not outlive this call, and with `this` as context
  // the timer does nothing once the controller is destroyed. finish_case is not called on this
  // path.
  QTimer::singleShot(120, this, [this, result] { emit install_requested(result); });
}

void UpdateController::load_pending_post_update_status() {
  const PendingUpdateStatus pending = take_pending_update_status(runtime::get_update_status_file_path());
  if (!pending.found) {
    return;
  }
  if (!pending.status) {
    log::log_warn("⚠️ Nejde načíst stav poslední aktualizace: " + pending.error);
    return;
  }
  // Kept for the version dialog, which shows it together with the last check.
  last_install_ = pending.status;
  const PostUpdateReport report = post_update_report(*pending.status, installed_version());
  if (report.success) {
    log::log_sys(report.log_line);
  } else {
    log::log_warn(report.log_line);
  }
  show_temporary_status(qtext(report.status_message), report.status_timeout_ms);
  show_panel(
      UpdatePanelState::message(qtext(report.panel_title), qtext(report.panel_status), qtext(report.version_text)));
}

std::string UpdateController::version_dialog_text() {
  // The qualifier is needed: the member of the same name hides the free function, and it takes no
  // arguments.
  return launcher::version_dialog_text(collect_version_dialog_info(
      host_.configuration(), last_check_, last_install_, [](const std::string& line) { log::log_warn(line); }));
}

void UpdateController::open_version_dialog() {
  VersionDialog dialog(host_.dialog_parent(), qtext(version_dialog_text()), is_debug_mode(host_.configuration()));
  connect(&dialog, &VersionDialog::check_now_requested, this, [this] {
    log::log_sys("🧪 Debug update check: spoustim rucni kontrolu.");
    start_check(std::nullopt, false, std::string(TRIGGER_DEBUG_MANUAL));
  });
  connect(&dialog, &VersionDialog::simulate_requested, this, [this] {
    log::log_sys("🧪 Debug update check: simuluji starsi verzi.");
    // v0.0.0-debug is sent as the current version in place of the installed one. As auto_apply is
    // false, an update found this way is only shown.
    start_check(std::string(DEBUG_SIMULATED_VERSION), false, std::string(TRIGGER_DEBUG_SIMULATED));
  });
  connect(&dialog, &VersionDialog::copy_requested, this, &UpdateController::copy_details);
  // The dialog lives on the stack, so a replacement runner must be finished with it when it
  // returns.
  if (run_dialog_) {
    run_dialog_(dialog);
  } else {
    dialog.exec();
  }
}

void UpdateController::copy_details(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    log::log_warn("⚠️ Kopirovani detailu aktualizace selhalo: schranka neni dostupna.");
    return;
  }
  clipboard->setText(text);
  show_temporary_status(QStringLiteral("Detaily aktualizace byly zkopirovany do schranky."), 3000);
}

}  // namespace launcher

#pragma once

// The launcher's side of the self-update check: it starts one check at a time
// as a background job, takes the result back on the GUI thread and shows it in
// the log, the status bar and the update panel. The panel and status-bar
// helpers here are what the installation and the status report use too.

#include "gui/background_job.h"
#include "launcher/update/update_check.h"
#include "launcher/update/update_panel.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace launcher {

class VersionDialog;
class WindowHost;

class UpdateController : public QObject {
  Q_OBJECT

 public:
  UpdateController(WindowHost& host, QObject* parent = nullptr);
  ~UpdateController() override;

  // --- feedback --------------------------------------------------------------
  // Shows the panel in the state and lets the change paint at once.
  void show_panel(const UpdatePanelState& state);
  // A status-bar message that goes back to "Stav: připraveno" after the
  // time-out; ignored while a task runs.
  void show_temporary_status(const QString& message, int timeout_ms = 4000);
  // A lasting status-bar state of the update (also while a task runs).
  void set_update_status(const QString& status, bool busy);
  // Not busy, "Stav: připraveno".
  void show_idle_status();
  bool task_running() const;

  // --- check -----------------------------------------------------------------
  // Whether a check was started; a second one while one runs is refused.
  bool start_check(const std::optional<std::string>& local_version, bool auto_apply, const std::string& trigger);
  // The start-up check through its guard; the follow-up runs at once when no
  // check could be started.
  void start_startup_check();
  bool check_running() const { return check_running_; }
  const std::optional<UpdateCheckResult>& last_check() const { return last_check_; }
  bool startup_follow_up_done() const { return follow_up_done_; }

  // The GUI thread's handling of a finished check.
  void handle_check_result(const UpdateCheckResult& result);

  // --- status report ---------------------------------------------------------
  // The status file the update helper left, once, while the window is built.
  void load_pending_post_update_status();
  const std::optional<Json>& last_install_status() const { return last_install_; }
  std::string version_dialog_text();
  // "Verze / Update" and "Podrobnosti": the dialog, modal unless a test
  // drives it instead.
  void open_version_dialog();
  using RunDialog = std::function<void(VersionDialog& dialog)>;
  void set_run_dialog(RunDialog run) { run_dialog_ = std::move(run); }
  void copy_details(const QString& text);

 signals:
  // On the GUI thread once the check job has ended; connected queued to
  // handle_check_result.
  void update_check_finished(const launcher::UpdateCheckResult& result);
  // A found update is to be installed now.
  void install_requested(const launcher::UpdateCheckResult& result);
  // Once per run, after the start-up check has been dealt with.
  void startup_follow_up();

 private:
  void run_startup_follow_up();
  void finish_case(const UpdateCheckResult& result);

  WindowHost& host_;
  QTimer status_reset_timer_;
  bool check_running_ = false;
  bool follow_up_done_ = false;
  std::optional<UpdateCheckResult> last_check_;
  std::optional<Json> last_install_;
  RunDialog run_dialog_;
  // Written by the check job, read once it has finished.
  std::shared_ptr<UpdateCheckResult> check_result_;
  // Last: destroyed first, so the window waits for a check still running.
  gui::BackgroundJob check_job_;
};

}  // namespace launcher

Q_DECLARE_METATYPE(launcher::UpdateCheckResult)

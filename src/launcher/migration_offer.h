#pragma once

// The launcher's side of moving a legacy installation (data beside the
// executable) into a data root: the status a finished migration left for the
// next start, read while the window is built and shown once; and the offer to
// migrate, which copies the data, activates the data root and restarts the
// launcher. The copying itself is runtime::migrate_legacy_layout_to_data_root.

#include "runtime/json_file.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

namespace launcher {

class UpdateController;
class WindowHost;

// How long after the start-up follow-up the notice and the offer come.
inline constexpr int MIGRATION_NOTICE_DELAY_MS = 120;
inline constexpr int MIGRATION_OFFER_DELAY_MS = 260;

class MigrationOffer : public QObject {
  Q_OBJECT

 public:
  // The status line goes through the update controller's status helpers, so
  // that its pending reset cannot replace the migration's messages.
  MigrationOffer(WindowHost& host, UpdateController& status, QObject* parent = nullptr);

  // migration-status.json read and deleted; a broken file is logged.
  void load_pending_status();

  // The start-up follow-up: the notice and the offer, each on its timer.
  void schedule_after_startup();
  // The notice of a finished migration, once; nothing without a status.
  void show_pending_notice();
  // The question, when this installation still runs in the legacy layout and
  // this window has not asked yet.
  void offer_if_applicable();
  bool offer_shown() const { return offer_shown_; }

  // Starts the successor launcher; an error text when it could not start.
  using Restarter = std::function<std::optional<std::string>()>;
  void set_restarter(Restarter restarter) { restarter_ = std::move(restarter); }
  // Ends this launcher once the successor runs; tests put a recorder here.
  using ExitHandler = std::function<void()>;
  void set_exit_handler(ExitHandler handler) { exit_handler_ = std::move(handler); }

 signals:
  // The migration ended: copied and restarted, copied without restart, or
  // failed (nothing activated).
  void migration_finished(bool data_root_active, bool restarted);

 private:
  void run_migration();
  void end_launcher();

  WindowHost& host_;
  UpdateController& status_;
  std::optional<runtime::Json> pending_;
  bool offer_shown_ = false;
  bool notice_open_ = false;
  bool offer_waiting_ = false;
  QTimer task_wait_;
  Restarter restarter_;
  ExitHandler exit_handler_;
};

// Starts this program's own executable without arguments in the runtime root,
// left to run on its own; an error text when it could not start.
std::optional<std::string> restart_own_executable();

}  // namespace launcher

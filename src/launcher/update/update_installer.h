#pragma once

// Installing a found update: the package downloaded and checked, unpacked,
// the helper script written and started, and the launcher ended so that the
// helper can replace its files. Until the helper starts nothing of the
// installation has changed and every failure leaves the launcher usable, and
// the attempt's temporary folder is removed.
//
// The download, the signature check and the unpacking run as background
// jobs one after the other; each step's end comes back to the GUI thread,
// which alone touches the window.

#include "gui/background_job.h"
#include "launcher/update/update_check.h"
#include "launcher/update/update_package.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace launcher {

class UpdateController;
class WindowHost;

class UpdateInstaller : public QObject {
  Q_OBJECT

 public:
  UpdateInstaller(WindowHost& host, UpdateController& update, QObject* parent = nullptr);
  ~UpdateInstaller() override;

  void download_and_apply(const UpdateCheckResult& result);

  // The end of the launcher once the helper runs; tests put a recorder here.
  using ExitHandler = std::function<void()>;
  void set_exit_handler(ExitHandler handler) { exit_handler_ = std::move(handler); }
  // Where the temporary update folder is made (the system's temporary folder
  // unless a test says otherwise).
  void set_temp_base(const fs::path& base) { temp_base_ = base; }
  // The helper's waits; tests shorten them.
  void set_helper_timing(int wait_attempts, int copy_attempts) {
    wait_attempts_ = wait_attempts;
    copy_attempts_ = copy_attempts;
  }

  // Limits of the download and the unpacking; tests make them small.
  void set_download_limits(DownloadLimits limits) { download_limits_ = std::move(limits); }
  void set_unpack_limits(UnpackLimits limits) { unpack_limits_ = limits; }

  // The temporary folder of the last attempt, empty before one.
  const fs::path& update_folder() const { return update_folder_; }
  // Whether an attempt is under way (between the start and the hand-over or
  // failure).
  bool busy() const { return attempt_ != nullptr; }

 signals:
  // Once an attempt has ended in failure and the window is usable again.
  void attempt_failed();

 private:
  struct Attempt;

  void download_finished();
  void signature_finished();
  void start_unpacking();
  void unpacking_finished();
  bool apply_and_restart(const Attempt& attempt);
  bool prepare_legacy_rollback(const Attempt& attempt);
  void fail_preparation(const Attempt& attempt, const std::string& title, const std::string& status,
                        const std::string& message);
  void restore_after_failed_update(const QString& message);
  void end_launcher();
  // The attempt's folder goes unless the helper was handed it.
  void discard_attempt();

  WindowHost& host_;
  UpdateController& update_;
  ExitHandler exit_handler_;
  fs::path temp_base_;
  fs::path update_folder_;
  DownloadLimits download_limits_;
  UnpackLimits unpack_limits_;
  std::unique_ptr<Attempt> attempt_;
  // Last: destroyed first, so a step still running ends before the attempt
  // it works for goes.
  gui::BackgroundJob job_;
  int wait_attempts_ = 120;
  int copy_attempts_ = 40;
};

}  // namespace launcher

#pragma once

// Installing a found update: the package downloaded and checked, unpacked,
// the helper script written and started, and the launcher ended so that the
// helper can replace its files. Until the helper starts nothing of the
// installation has changed and every failure leaves the launcher usable.

#include "launcher/update/update_check.h"

#include <QObject>
#include <QString>

#include <functional>

namespace launcher {

class UpdateController;
class WindowHost;

class UpdateInstaller : public QObject {
  Q_OBJECT

 public:
  UpdateInstaller(WindowHost& host, UpdateController& update, QObject* parent = nullptr);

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

  // The temporary folder of the last attempt, empty before one.
  const fs::path& update_folder() const { return update_folder_; }

 private:
  struct Attempt;

  bool signature_accepted(const Attempt& attempt);
  bool apply_and_restart(const Attempt& attempt);
  bool prepare_legacy_rollback(const Attempt& attempt);
  void fail_preparation(const Attempt& attempt, const std::string& title, const std::string& status,
                        const std::string& message);
  void restore_after_failed_update(const QString& message);
  void end_launcher();

  WindowHost& host_;
  UpdateController& update_;
  ExitHandler exit_handler_;
  fs::path temp_base_;
  fs::path update_folder_;
  int wait_attempts_ = 120;
  int copy_attempts_ = 40;
};

}  // namespace launcher

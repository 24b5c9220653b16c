#include "launcher/single_instance.h"

#include "platform/desktop.h"
#include "platform/file_durability.h"
#include "runtime/launcher_logger.h"
#include "runtime/text.h"

#include <QFileSystemWatcher>

#include <fstream>
#include <string>

namespace launcher {

namespace log = runtime::launcher_log;

namespace {

fs::path beside_lock(const char* suffix) {
  fs::path path = runtime::run_lock_path("launcher");
  path.replace_extension(suffix);
  return path;
}

}  // namespace

LauncherInstance claim_launcher_instance() {
  runtime::RunLockAttempt attempt = runtime::try_run_lock("launcher");
  LauncherInstance instance;
  if (!attempt.held_elsewhere) {
    if (!attempt.error.empty()) {
      log::log_warn("⚠️ Nelze vytvořit zámek launcheru (" + attempt.error +
                    "). Pokračuji bez ochrany před druhým spuštěním.");
      instance.lock = std::move(attempt.lock);
      return instance;
    }
    instance.lock = std::move(attempt.lock);
    instance.raise_request = beside_lock(".raise");
    std::error_code ec;
    // A request left by a launcher that came while the previous one died
    // must not raise this window later for nothing.
    fs::remove(instance.raise_request, ec);
    std::ofstream pid(beside_lock(".pid"), std::ios::binary | std::ios::trunc);
    pid << platform::current_process_id() << '\n';
    return instance;
  }
  std::int64_t pid = 0;
  {
    std::ifstream in(beside_lock(".pid"), std::ios::binary);
    in >> pid;
  }
  // Windows lets only the foreground process hand the foreground on.
  if (pid > 0) {
    platform::allow_foreground_for(pid);
  }
  std::ofstream(beside_lock(".raise"), std::ios::binary | std::ios::trunc) << "raise\n";
  log::log_step("Launcher už běží, přenáším jeho okno do popředí.");
  return instance;
}

RaiseRequests::RaiseRequests(fs::path request, std::function<void()> raise, QObject* parent)
    : QObject(parent), request_(std::move(request)), raise_(std::move(raise)), watcher_(new QFileSystemWatcher(this)) {
  if (request_.empty()) {
    return;  // no lock file, so no second launcher can find this one
  }
  watcher_->addPath(QString::fromStdString(runtime::path_to_utf8(request_.parent_path())));
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { check(); });
}

void RaiseRequests::check() {
  std::error_code ec;
  if (fs::remove(request_, ec)) {
    log::log_step("Další spuštění launcheru: přenáším okno do popředí.");
    raise_();
  }
}

}  // namespace launcher

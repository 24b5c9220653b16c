#pragma once

// One launcher window per user and data root. The launcher lock decides who
// runs (it dies with its process, so a killed launcher never blocks the next);
// a second launcher only leaves a request beside the lock for the running one
// to come to the front, and ends.

#include "runtime/run_lock.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>

class QFileSystemWatcher;

namespace launcher {

namespace fs = std::filesystem;

struct LauncherInstance {
  // Held by this launcher, or an unguarded stand-in when the lock file
  // could not be made; empty when another launcher runs.
  std::optional<runtime::RunLock> lock;
  // Where a second launcher leaves its request. Fixed at the start: the data
  // root choice may change while the window runs, and this window must keep
  // answering for the root it opened with, never for another launcher's.
  fs::path raise_request;
};

// Takes the launcher lock. When another launcher holds it, asks that one to
// come to the front, logs it and returns an empty lock: the caller ends with
// status 0.
LauncherInstance claim_launcher_instance();

// In the running launcher: calls raise whenever a second launcher asks.
class RaiseRequests : public QObject {
  Q_OBJECT
 public:
  RaiseRequests(fs::path request, std::function<void()> raise, QObject* parent = nullptr);

 private:
  void check();
  fs::path request_;
  std::function<void()> raise_;
  QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace launcher

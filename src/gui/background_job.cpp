#include "gui/background_job.h"

#include <QMetaObject>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace gui {

void BackgroundJob::Control::report_progress(int value) const {
  // Queued with the job as context: dropped, not delivered to a dead object,
  // should the job be gone by the time the GUI thread gets to it.
  QMetaObject::invokeMethod(
      job_, [job = job_, value] { emit job->progress(value); }, Qt::QueuedConnection);
}

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent), stop_(std::make_shared<std::atomic<bool>>(false)) {
  connect(&watcher_, &QFutureWatcher<void>::finished, this, [this] {
    running_ = false;
    emit finished();
  });
}

BackgroundJob::~BackgroundJob() {
  request_stop();
  wait();
}

bool BackgroundJob::start(Work work) {
  if (running_) return false;
  running_ = true;
  error_ = nullptr;
  stop_ = std::make_shared<std::atomic<bool>>(false);
  const Control control(this, stop_);
  // A promise run on the pool rather than QtConcurrent: the same future to
  // watch and wait for, without a module the Windows build does not carry.
  auto promise = std::make_shared<QPromise<void>>();
  watcher_.setFuture(promise->future());
  promise->start();
  QThreadPool::globalInstance()->start([this, promise, control, work = std::move(work)] {
    try {
      work(control);
    } catch (...) {
      // Read on the GUI thread only after the future has finished.
      error_ = std::current_exception();
    }
    promise->finish();
  });
  return true;
}

std::optional<std::string> BackgroundJob::error_text() const {
  if (!error_) return std::nullopt;
  try {
    std::rethrow_exception(error_);
  } catch (const std::exception& error) {
    return std::string(error.what());
  } catch (...) {
    return std::string("neznama chyba");
  }
}

void BackgroundJob::request_stop() {
  stop_->store(true);
}

void BackgroundJob::wait() {
  watcher_.waitForFinished();
}

}  // namespace gui

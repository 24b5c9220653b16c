#pragma once

// Long work of a window (a download, a wait on a server) runs here, on a
// thread of the application's pool, never on the GUI thread: the window
// keeps drawing and answering while it runs, and nothing of it runs inside
// one of the window's own slots. The window hears of it only through the
// signals, which arrive on its own thread.
//
// The object owns one run at a time. Destroying it asks the work to stop and
// waits for it, so a closing window never leaves work running behind it;
// QCoreApplication waits for the pool at exit as well.

#include <QFutureWatcher>
#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace gui {

class BackgroundJob : public QObject {
  Q_OBJECT

 public:
  // What the work may use while it runs, from its own thread.
  class Control {
   public:
    // True once the owner wants the work to end: long steps poll it and
    // return (or throw) soon after.
    bool stop_requested() const { return stop_->load(); }
    // Reaches the progress signal on the owner's thread.
    void report_progress(int value) const;

   private:
    friend class BackgroundJob;
    Control(BackgroundJob* job, std::shared_ptr<std::atomic<bool>> stop) : job_(job), stop_(std::move(stop)) {}
    BackgroundJob* job_;
    std::shared_ptr<std::atomic<bool>> stop_;
  };

  using Work = std::function<void(const Control& control)>;

  explicit BackgroundJob(QObject* parent = nullptr);
  ~BackgroundJob() override;

  // Starts the work unless a run is under way (then false and nothing
  // starts). An exception the work throws is kept for error().
  bool start(Work work);
  bool running() const { return running_; }
  void request_stop();
  // Blocks until the run has ended; for the end of the owner only.
  void wait();

  // After finished: what the work threw, or null.
  std::exception_ptr error() const { return error_; }
  // After finished: the text of what the work threw ("neznama chyba" for
  // something that is not a std::exception), or nothing when it succeeded.
  std::optional<std::string> error_text() const;

 signals:
  void progress(int value);
  void finished();

 private:
  QFutureWatcher<void> watcher_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::exception_ptr error_;
  bool running_ = false;
};

}  // namespace gui

#pragma once

// Runs one task at a time as a child process of this executable and turns
// what it prints into log lines, progress lines and input prompts. All of it
// happens on the GUI thread without ever waiting there: a child that prints
// faster than the log can take is worked off in short slices, and the waits
// for a start, a stop and a written answer are timers, so a child that hangs
// or ignores the terminate request never freezes the window.

#include "runtime/child_line_splitter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

namespace fs = std::filesystem;

enum class LineLevel { error, input_echo, warning, info };

// The level of one child line (not a control line): error channel, "Traceback",
// "❗" or ERROR; ">" echo; "⚠", WARN or VAROV; else information.
LineLevel classify_child_line(std::string_view line, bool is_stderr);

// Whether the trimmed line looks like a question to the user.
bool looks_like_prompt(std::string_view line);

enum class RunOutcome { success, failure, stopped };

class TaskRunner : public QObject {
  Q_OBJECT

 public:
  explicit TaskRunner(QObject* parent = nullptr);
  ~TaskRunner() override;

  enum class StartResult {
    started,
    already_running,  // a child runs, or the end of the last one is still being handled
    not_found,        // nothing at the path and no task id for it
    no_command,       // a file without a task id: no child command (error in start_error())
    failed_to_start,  // refused at once by the system; logged, the runner is idle again
  };
  // "started" means the start was asked for: a child the system cannot start
  // after all is reported (logged, idle again) when it says so, or when it has
  // not started within the start time-out.

  StartResult run_script(const QString& name, const fs::path& path);
  const QString& start_error() const { return start_error_; }

  // False (and a warning) when no child runs; the caller keeps the text then.
  bool send_input(const QString& text);
  void stop_running();

  // Every received line and the echo of sent input.
  void classify_and_log(std::string_view received, bool is_stderr);

  bool child_running() const { return process_.state() != QProcess::NotRunning; }
  bool finalised() const { return finalised_; }
  const std::string& active_context() const { return active_context_; }
  const std::array<QString, 2>& progress_texts() const { return progress_texts_; }
  bool progress_visible() const { return progress_visible_; }
  QProcess& process() { return process_; }

  // Lines read but not yet logged (for tests and benchmarks).
  std::size_t pending_lines() const { return queue_.size(); }

 signals:
  void running_changed(bool running);
  void input_enabled_changed(bool enabled);
  void progress_changed(const QString& line1, const QString& line2, bool visible);
  void status_changed(const QString& status, bool busy);
  void running_label_changed(const QString& text);
  // The end of a run has been handled (after every line of it was logged).
  void run_finalised();
  // How the run that just ended went: exit_code is absent when the child
  // never started or ended without one.
  void run_outcome(launcher::RunOutcome outcome, std::optional<int> exit_code);

 private:
  struct Entry {
    std::string text;
    bool is_stderr = false;
  };
  struct PendingWrite {
    qint64 bytes = 0;
    qint64 deadline_ms = 0;  // on write_clock_
  };
  struct PendingFinalize {
    std::optional<int> exit_code;
    bool log_exit = false;
  };

  void on_stdout();
  void on_stderr();
  void on_process_error(QProcess::ProcessError error);
  void on_finished(int exit_code, QProcess::ExitStatus status);
  void on_start_timed_out();
  void on_stop_timed_out();
  void report_start_failure(const QString& reason);
  // Logs the written answers whose bytes have left, or whose wait is over.
  void report_writes(bool all_due);
  void read_channel(QProcess::ProcessChannel channel, runtime::ChildLineSplitter& splitter, bool is_stderr);
  // Reads one piece of whatever a channel holds; false when both are empty.
  bool read_more();
  bool bytes_waiting();
  void flush_partials();
  void request_finalize(std::optional<int> exit_code, bool log_exit);
  void drain();
  bool finalize_running_process(std::optional<int> exit_code = std::nullopt, bool log_exit = true);
  void smart_input_update(std::string_view line);
  void set_progress(int line, const QString& text);
  void clear_progress();
  void hide_progress();
  void emit_progress();

  QProcess process_;
  runtime::ChildLineSplitter stdout_lines_;
  runtime::ChildLineSplitter stderr_lines_;
  std::deque<Entry> queue_;
  std::optional<PendingFinalize> pending_finalize_;
  QTimer drain_timer_;
  QTimer partial_timer_;
  QTimer start_timer_;
  QTimer stop_timer_;
  QTimer write_timer_;
  std::deque<PendingWrite> pending_writes_;
  QElapsedTimer write_clock_;
  std::string active_context_;
  std::array<QString, 2> progress_texts_;
  bool progress_visible_ = false;
  bool finalised_ = true;
  bool stop_requested_ = false;
  QString start_error_;
};

}  // namespace launcher

#include "launcher/task_runner.h"

#include "runtime/qt_text.h"

#include "launcher/launcher_items.h"
#include "platform/stop_request.h"
#include "runtime/child_output_protocol.h"
#include "runtime/child_process.h"
#include "runtime/launcher_logger.h"
#include "runtime/log_utils.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"

#include <QMetaEnum>
#include <QProcessEnvironment>

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

namespace launcher {

using runtime::qtext;

namespace log = runtime::launcher_log;
using runtime::path_to_utf8;

namespace {

// How long one slice of log work may keep the GUI thread before the event
// loop gets its turn again.
constexpr qint64 DRAIN_SLICE_MS = 8;
// A line without its line end is logged once the child has been quiet this
// long: a question like "Zadej číslo: " is often printed without one.
constexpr int PARTIAL_LINE_WAIT_MS = 40;
// How long a child may stay in the Starting state before the run is given up.
constexpr int START_WAIT_MS = 2000;
// The time a child gets between terminate() and kill().
constexpr int STOP_WAIT_MS = 2000;
// After this time an answer still in the write buffer is logged as not flushed; it is not taken
// back.
constexpr int INPUT_WRITE_WAIT_MS = 1000;
// The largest piece taken from a channel in one read. The rest stays in the buffer of QProcess for
// the next turn.
constexpr qint64 READ_PIECE_BYTES = 64 * 1024;

// Starts from an empty environment, not from a copy of the launcher's own, so env alone decides
// which variables are handed to the child.
QProcessEnvironment to_qt_environment(const runtime::Environment& env) {
  QProcessEnvironment result;
  for (const auto& [name, value] : env) {
    result.insert(QString::fromStdString(name), QString::fromStdString(value));
  }
  return result;
}

}  // namespace

LineLevel classify_child_line(std::string_view line, bool is_stderr) {
  const QString text = qtext(line);
  const QString upper = text.toUpper();
  // The tasks mark their failures with "❌"; such a line must survive the
  // "errors only" filter like any other error.
  if (is_stderr || text.startsWith(QLatin1String("Traceback")) || text.startsWith(QStringLiteral("❗")) ||
      text.startsWith(QStringLiteral("❌")) || upper.contains(QLatin1String("ERROR"))) {
    return LineLevel::error;
  }
  if (text.startsWith(QLatin1Char('>'))) {
    return LineLevel::input_echo;
  }
  if (text.startsWith(QStringLiteral("⚠")) || upper.contains(QLatin1String("WARN")) ||
      upper.contains(QLatin1String("VAROV"))) {
    return LineLevel::warning;
  }
  return LineLevel::info;
}

// Trimming comes first, so the blank after the colon in "Zadej číslo: " does not hide the colon.
bool looks_like_prompt(std::string_view line) {
  const QString text = qtext(line).trimmed();
  if (text.endsWith(QLatin1Char(':')) || text.startsWith(QStringLiteral("❓"))) {
    return true;
  }
  const QString lower = text.toLower();
  // Compared with the lowered line, so a new entry must be in lower case too; "(A/N)" is found
  // through "(a/n)".
  static const QString words[] = {
      QStringLiteral("zadej"), QStringLiteral("enter"), QStringLiteral("stiskni"),
      QStringLiteral("vyber"), QStringLiteral("napiš"), QStringLiteral("zadejte"),
      QStringLiteral("(a/n)"), QStringLiteral("(y/n)"), QStringLiteral("[default:"),
  };
  for (const QString& word : words) {
    if (lower.contains(word)) {
      return true;
    }
  }
  return false;
}

TaskRunner::TaskRunner(QObject* parent) : QObject(parent) {
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  // With an interval of zero the timer fires on the next turn of the event loop, so a drain() that
  // used up its slice goes on after the window has had its events.
  drain_timer_.setSingleShot(true);
  drain_timer_.setInterval(0);
  partial_timer_.setSingleShot(true);
  partial_timer_.setInterval(PARTIAL_LINE_WAIT_MS);
  // Both channels are read through read(); which one is current changes.
  process_.setReadChannel(QProcess::StandardOutput);
  connect(&drain_timer_, &QTimer::timeout, this, &TaskRunner::drain);
  connect(&partial_timer_, &QTimer::timeout, this, [this] {
    // Only a child that has gone quiet has really left its line open.
    if (bytes_waiting()) {
      partial_timer_.start();
    } else {
      flush_partials();
    }
    // Works off what flush_partials() has just queued, so an open question reaches the log and can
    // enable the input.
    drain();
  });
  start_timer_.setSingleShot(true);
  start_timer_.setInterval(START_WAIT_MS);
  stop_timer_.setSingleShot(true);
  stop_timer_.setInterval(STOP_WAIT_MS);
  write_timer_.setSingleShot(true);
  // Runs for the whole life of the runner, so that the deadlines of all pending writes share one
  // time base.
  write_clock_.start();
  connect(&start_timer_, &QTimer::timeout, this, &TaskRunner::on_start_timed_out);
  connect(&stop_timer_, &QTimer::timeout, this, &TaskRunner::on_stop_timed_out);
  connect(&write_timer_, &QTimer::timeout, this, [this] { report_writes(false); });
  // A child that did start must not be killed by the start time-out.
  connect(&process_, &QProcess::started, &start_timer_, &QTimer::stop);
  connect(&process_, &QProcess::bytesWritten, this, [this] { report_writes(false); });
  connect(&process_, &QProcess::readyReadStandardOutput, this, &TaskRunner::on_stdout);
  connect(&process_, &QProcess::readyReadStandardError, this, &TaskRunner::on_stderr);
  connect(&process_, &QProcess::errorOccurred, this, &TaskRunner::on_process_error);
  connect(&process_, &QProcess::finished, this, &TaskRunner::on_finished);
}

TaskRunner::~TaskRunner() {
  // The window is going away: its handlers must not run on a half-destroyed
  // runner while Qt ends a child that is still running.
  process_.disconnect(this);
}

TaskRunner::StartResult TaskRunner::run_script(const QString& name, const fs::path& path) {
  start_error_.clear();
  // The process can be gone while its last lines still wait in the queue. finalised_ covers that
  // gap, or a new run would mix with the end of the old one.
  if (process_.state() != QProcess::NotRunning || !finalised_) {
    return StartResult::already_running;
  }
  std::error_code ec;
  // The error code keeps exists() from throwing, and a path that cannot be examined counts as
  // missing. A known task id is enough without a file.
  if (!fs::exists(path, ec) && task_id_for_path(path).empty()) {
    return StartResult::not_found;
  }
  // Built before anything changes, so that a path without a task id leaves
  // the window idle.
  runtime::ChildCommand command;
  try {
    command = runtime::build_child_run_command(path);
  } catch (const std::exception& error) {
    start_error_ = QString::fromStdString(error.what());
    return StartResult::no_command;
  }

  // Must be cleared before start(): an immediate refusal runs on_process_error() inside that call,
  // and with finalised_ still true the failure would be neither reported nor finalised.
  finalised_ = false;
  stop_requested_ = false;
  active_context_ = runtime::context_name_for_task_path(path);
  clear_progress();
  emit status_changed(QStringLiteral("Stav: běží"), true);
  emit running_label_changed(QStringLiteral("Běží: ") + name);

  const std::string rule(48, '-');
  log::log_sys(rule);
  log::log_sys("🕒 Spuštěno: " + runtime::format_launcher_timestamp(std::time(nullptr)));
  log::log_sys("▶ Spouštím: " + name.toStdString());
  log::log_sys("   Cesta: " + path_to_utf8(path));
  log::log_sys(rule);

  const fs::path cwd = runtime::get_runtime_root();
  const std::string program = path_to_utf8(command.program);
  log::log_sys("🐍 Spouštěcí program: " + program);
  const runtime::Environment env = runtime::build_child_env(std::nullopt, std::string("ui2"), 2);

  emit running_changed(true);
  // The input stays closed until a line that looks like a prompt comes in.
  emit input_enabled_changed(false);

  std::vector<std::string> full_command{program};
  full_command.insert(full_command.end(), command.args.begin(), command.args.end());
  log::log_spawn("QProcess", false, 0, path_to_utf8(cwd), full_command);

  // Passed as a list, so that an argument with blanks reaches the child in one piece without
  // quoting by hand.
  QStringList arguments;
  for (const std::string& arg : command.args) {
    arguments << QString::fromStdString(arg);
  }
  process_.setWorkingDirectory(QString::fromStdString(path_to_utf8(cwd)));
  process_.setProcessEnvironment(to_qt_environment(env));
  process_.start(QString::fromStdString(program), arguments);
  // A refusal the system gives at once has been reported by the error
  // handler already; anything later comes through it or the start time-out.
  if (finalised_) {
    return StartResult::failed_to_start;
  }
  // Where start() already leaves the child running there is nothing left to time.
  if (process_.state() == QProcess::Starting) {
    start_timer_.start();
  }
  return StartResult::started;
}

// Used by the time-out and by the error handler. Stopping the timer first keeps one failed start
// from being reported by both.
void TaskRunner::report_start_failure(const QString& reason) {
  start_timer_.stop();
  log::log_err("❌ Nepodařilo se spustit proces.");
  log::log_err("   Error: " + reason.toStdString());
}

void TaskRunner::on_start_timed_out() {
  // The child may have started, or failed, just as the time ran out; then there is nothing to give
  // up.
  if (process_.state() != QProcess::Starting) {
    return;
  }
  report_start_failure(QStringLiteral("Process operation timed out"));
  // A start that never completes must not hold the window: the child is
  // ended and the run is over; its late end finds the run finalised.
  process_.kill();
  // Called directly because request_finalize() would have drain() wait until the process is down.
  // Without an exit code the outcome is a failure, unless a stop was requested.
  finalize_running_process(std::nullopt, false);
}

bool TaskRunner::send_input(const QString& text) {
  if (process_.state() == QProcess::NotRunning) {
    log::log_warn("ℹ️ Nelze poslat vstup: proces neběží.");
    return false;
  }
  const std::string echo = "> " + text.toStdString();
  // Queued behind the lines already received, so the log shows the question before its answer.
  // Written before the bytes go out, so the child's reaction cannot overtake it.
  queue_.push_back(Entry{echo, false});
  drain();

  QString line = text;
  // Exactly one line feed is sent whatever the text ended with: "5\r\n" goes out as "5\n". An
  // empty text sends a bare line feed, like pressing Enter.
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) {
    line.chop(1);
  }
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  // Asked again because drain() emits signals, and their slots may have changed the state since
  // the first check.
  if (process_.state() == QProcess::NotRunning) {
    log::log_warn("[IN_WRITE] QProcess neběží — vstup nelze odeslat.");
  } else {
    // write() only hands the bytes to the buffer of QProcess; the count it returns says nothing
    // about what the child has read.
    const qint64 written = process_.write(bytes);
    if (written < 0) {
      log::log_warn("[IN_WRITE] QProcess write failed: " + process_.errorString().toStdString());
    } else {
      // Reported once the bytes have left, or as not flushed when they have
      // not left within the write time-out.
      pending_writes_.push_back(PendingWrite{written, write_clock_.elapsed() + INPUT_WRITE_WAIT_MS});
      report_writes(false);
    }
  }
  // One answer per question: the next prompt line opens the input again.
  emit input_enabled_changed(false);
  return true;
}

// An empty write buffer means that every pending answer has left. Otherwise only those past their
// deadline are logged, as flushed=false. New entries go to the back with the same wait, so the
// front one is due first and the loop may stop at the first that is not.
void TaskRunner::report_writes(bool all_due) {
  const bool flushed = process_.bytesToWrite() == 0;
  const qint64 now = write_clock_.elapsed();
  while (!pending_writes_.empty() && (flushed || all_due || pending_writes_.front().deadline_ms <= now)) {
    log::log_step("[DEBUG] [IN_WRITE] backend=QProcess bytes=" + std::to_string(pending_writes_.front().bytes) +
                  " flushed=" + (flushed ? "true" : "false"));
    pending_writes_.pop_front();
  }
  if (pending_writes_.empty()) {
    write_timer_.stop();
  } else {
    // Set for the rest of the front entry's wait: a deadline of 1200 seen at 900 gives 300 ms.
    write_timer_.start(static_cast<int>(std::max<qint64>(0, pending_writes_.front().deadline_ms - now)));
  }
}

void TaskRunner::stop_running() {
  if (process_.state() == QProcess::NotRunning) {
    clear_progress();
    log::log_warn("ℹ️ Není co zastavovat.");
    return;
  }
  if (stop_timer_.isActive()) {
    return;  // asked already; the kill follows when the time is up
  }
  stop_requested_ = true;
  log::log_warn("🛑 Posílám terminate()…");
  // Not QProcess::terminate: on Windows that posts a close message to the
  // child's windows, and a task has none, so it would never see the request
  // and always end in the kill. A request that cannot be delivered (the
  // child ended meanwhile) needs no line of its own: the kill follows.
  platform::request_process_stop(process_.processId());
  stop_timer_.start();
}

void TaskRunner::on_stop_timed_out() {
  if (process_.state() == QProcess::NotRunning) {
    return;
  }
  log::log_warn("⚠️ Nezastavil se, dávám kill()…");
  process_.kill();
}

void TaskRunner::classify_and_log(std::string_view received, bool is_stderr) {
  // The protocol's handling is the one place that drops line ends and empty
  // lines; what it gives to log is the line from here on.
  const runtime::ChildLineAction action = runtime::handle_child_output_line(received);
  switch (action.kind) {
    case runtime::ChildLineKind::ignore:
      return;
    case runtime::ChildLineKind::set_context:
      active_context_ = action.text;
      return;
    case runtime::ChildLineKind::set_progress:
      set_progress(action.progress_line, QString::fromStdString(action.text));
      return;
    case runtime::ChildLineKind::clear_progress:
      clear_progress();
      return;
    case runtime::ChildLineKind::hide_progress:
      hide_progress();
      return;
    case runtime::ChildLineKind::log:
      break;
  }
  const std::string& line = action.text;
  const LineLevel level = classify_child_line(line, is_stderr);
  if (!active_context_.empty()) {
    log::set_log_context(active_context_);
  }
  try {
    switch (level) {
      case LineLevel::error:
        log::log_err(line);
        break;
      case LineLevel::input_echo:
        log::log_in(line);
        break;
      case LineLevel::warning:
        log::log_warn(line);
        break;
      case LineLevel::info:
        log::log_step(line);
        break;
    }
  } catch (...) {
    log::set_log_context(log::LAUNCHER_LOG_CONTEXT);
    throw;
  }
  log::set_log_context(log::LAUNCHER_LOG_CONTEXT);
  smart_input_update(line);
}

// Only ever opens the input; send_input() and the end of a run close it. The state is checked
// because the last lines of a child are often logged after it has ended, when nobody could take an
// answer.
void TaskRunner::smart_input_update(std::string_view line) {
  if (looks_like_prompt(line) && process_.state() == QProcess::Running) {
    emit input_enabled_changed(true);
  }
}

// Which channel gave the signal does not matter, as drain() looks at both.
void TaskRunner::on_stdout() {
  drain();
}

void TaskRunner::on_stderr() {
  drain();
}

void TaskRunner::read_channel(QProcess::ProcessChannel channel, runtime::ChildLineSplitter& splitter, bool is_stderr) {
  // A bounded piece per turn: a child that printed megabytes while we were
  // busy is cut into lines a piece at a time, not all at once.
  process_.setReadChannel(channel);
  const QByteArray bytes = process_.read(READ_PIECE_BYTES);
  std::vector<std::string> lines;
  splitter.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), lines);
  for (std::string& line : lines) {
    queue_.push_back(Entry{std::move(line), is_stderr});
  }
  if (stdout_lines_.has_partial() || stderr_lines_.has_partial()) {
    partial_timer_.start();
  } else {
    partial_timer_.stop();
  }
}

// bytesAvailable() speaks only of the current read channel, so each is made current in turn and
// the former one is put back.
bool TaskRunner::bytes_waiting() {
  const QProcess::ProcessChannel current = process_.readChannel();
  bool waiting = false;
  for (const auto channel : {QProcess::StandardOutput, QProcess::StandardError}) {
    process_.setReadChannel(channel);
    waiting = waiting || process_.bytesAvailable() > 0;
  }
  process_.setReadChannel(current);
  return waiting;
}

// Standard output is asked first, and standard error gets its turn when that is empty. The log
// therefore keeps the order within a channel, not between the two.
bool TaskRunner::read_more() {
  for (const auto channel : {QProcess::StandardOutput, QProcess::StandardError}) {
    process_.setReadChannel(channel);
    if (process_.bytesAvailable() > 0) {
      read_channel(channel, channel == QProcess::StandardOutput ? stdout_lines_ : stderr_lines_,
                   channel == QProcess::StandardError);
      return true;
    }
  }
  return false;
}

// To be called only when the child is quiet or gone; earlier it would cut a line that is still
// arriving into two entries.
void TaskRunner::flush_partials() {
  partial_timer_.stop();
  if (auto rest = stdout_lines_.take_partial()) {
    queue_.push_back(Entry{std::move(*rest), false});
  }
  if (auto rest = stderr_lines_.take_partial()) {
    queue_.push_back(Entry{std::move(*rest), true});
  }
}

void TaskRunner::on_process_error(QProcess::ProcessError error) {
  // Null for a value without a name in the enum; the number is shown then.
  const char* name = QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
  const std::string error_name = name != nullptr ? name : std::to_string(static_cast<int>(error));
  const std::string text = process_.errorString().toStdString();
  if (text.empty()) {
    log::log_warn("⚠️ QProcess error (" + error_name + ").");
  } else {
    log::log_warn("⚠️ QProcess error (" + error_name + "): " + text);
  }
  // After a start time-out the failure has been reported and the run finalised, so a late error is
  // not reported twice.
  if (error == QProcess::FailedToStart && !finalised_) {
    report_start_failure(QString::fromStdString(text));
  }
  // Qt sends no finished() for a child that never started, so its end has to be requested here. An
  // error of a child that is still up, such as a failed write, is only logged.
  if (process_.state() == QProcess::NotRunning) {
    stop_timer_.stop();
    report_writes(true);
    request_finalize(std::nullopt, false);
  }
}

void TaskRunner::on_finished(int exit_code, QProcess::ExitStatus /*status*/) {
  start_timer_.stop();
  stop_timer_.stop();
  // The child is gone and will take no more bytes, so waiting for the deadlines would be
  // pointless.
  report_writes(true);
  // Hidden at once, though last lines may still wait in the queue; finalising clears the texts as
  // well.
  hide_progress();
  request_finalize(exit_code, true);
}

void TaskRunner::request_finalize(std::optional<int> exit_code, bool log_exit) {
  // The first handler to ask decides; the end is handled once everything the
  // child printed has been logged.
  if (!pending_finalize_) {
    pending_finalize_ = PendingFinalize{exit_code, log_exit};
  }
  drain();
}

// Takes one piece from a channel whenever the queue is empty, logs it line by line, and repeats
// until nothing is left or the slice is used up.
void TaskRunner::drain() {
  QElapsedTimer slice;
  slice.start();
  for (;;) {
    if (queue_.empty() && !read_more()) {
      // Without a requested end more output may still come, and its signal calls drain() again.
      if (!pending_finalize_ || process_.state() != QProcess::NotRunning) {
        return;
      }
      // An open last line is all that can remain now. If there is one it is queued, logged below,
      // and the loop comes back here with nothing left.
      flush_partials();
      if (queue_.empty()) {
        const PendingFinalize request = *pending_finalize_;
        // Reset before finalising: a slot may start the next task, and a request left over would
        // end that run too.
        pending_finalize_.reset();
        finalize_running_process(request.exit_code, request.log_exit);
        return;
      }
    }
    while (!queue_.empty()) {
      // Moved out and popped before use, because logging emits signals. A slot that calls
      // send_input() enters drain() again and changes the queue.
      Entry entry = std::move(queue_.front());
      queue_.pop_front();
      classify_and_log(entry.text, entry.is_stderr);
      // Tested after a line, so each turn handles at least one, even if that line alone outlasts
      // the slice.
      if (slice.elapsed() >= DRAIN_SLICE_MS) {
        drain_timer_.start();
        return;
      }
    }
  }
}

// Runs once per run; a later call changes nothing and returns false.
bool TaskRunner::finalize_running_process(std::optional<int> exit_code, bool log_exit) {
  if (finalised_) {
    return false;
  }
  // Set before the signals, so a slot that asks finalised() already sees the run as over.
  finalised_ = true;
  clear_progress();
  emit running_changed(false);
  active_context_.clear();
  emit status_changed(QStringLiteral("Stav: připraveno"), false);
  emit running_label_changed(QString());
  emit input_enabled_changed(false);
  if (log_exit && exit_code) {
    log::log_sys("⛔ Proces skončil s kódem: " + std::to_string(*exit_code));
  }
  // Read into a local and reset here, so the outcome below stays right even if a slot of
  // run_finalised() starts another run.
  const bool stopped = std::exchange(stop_requested_, false);
  if (stopped) {
    log::log_warn("⏹ Zastaveno uživatelem.");
  }
  emit run_finalised();
  // A requested stop comes first, then code 0 as success. Any other code, and a missing one, is a
  // failure.
  emit run_outcome(stopped                        ? RunOutcome::stopped
                   : exit_code && *exit_code == 0 ? RunOutcome::success
                                                  : RunOutcome::failure,
                   exit_code);
  return true;
}

void TaskRunner::set_progress(int line, const QString& text) {
  progress_texts_[static_cast<std::size_t>(line == 2 ? 1 : 0)] = text;
  progress_visible_ = true;
  emit_progress();
}

void TaskRunner::clear_progress() {
  progress_texts_ = {};
  progress_visible_ = false;
  emit_progress();
}

// Keeps the texts, unlike clear_progress(), so a later set_progress() for one line brings the
// other back with it.
void TaskRunner::hide_progress() {
  progress_visible_ = false;
  emit_progress();
}

void TaskRunner::emit_progress() {
  emit progress_changed(progress_texts_[0], progress_texts_[1], progress_visible_);
}

}  // namespace launcher

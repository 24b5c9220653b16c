// A child that prints 100,000 lines as fast as it can, run by the real window
// (offscreen): how long the GUI thread is kept from its event loop at the
// worst (the longest gap between the ticks of a 10 ms timer), how long the
// whole run takes, and that every line reached the log file and the console.
// The floor is the same child with its output read and thrown away by a
// plain QProcess in the same run. The flood again with the find bar open and
// a level filter set: hiding every line, and showing every tenth (a warning)
// both to a view that follows and to a reader scrolled up.
//
// Then a child that hangs and ignores the terminate request is started and
// stopped: the longest gap of the same timer during the start (until its first
// line) and during the stop (until the run is over, the kill included),
// against the longest gap of the idle window over a like span.

#include "gui/message_box.h"
#include "launcher/launcher_window.h"
#include "runtime/launcher_logger.h"
#include "runtime/log_utils.h"
#include "support/installation.h"
#include "support/launcher_parts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace parts = test_support::launcher_parts;

namespace {

constexpr int kLines = 100000;

struct Gaps {
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  void tick() {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  }
};

long count_lines_with(const std::filesystem::path& file, const std::string& part) {
  std::ifstream in(file);
  long n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("FIXTURE_FLOOD_LINES", std::to_string(kLines).c_str(), 1);
  QApplication app(argc, argv);
  gui::MessageBox::set_scripted(true);

  test_support::TestInstallation inst;
  inst.use_fixture_program({"flood", "ignore_terminate"});
  test_support::write_file(inst.default_data_root() / "Technik" / "config.json", "{}\n");
  test_support::write_file(inst.root() / "_ours/Config/launcher_config.json",
                           R"({"groups": [{"name": "Úlohy", "items": [{"name": "Záplava", "path": "flood"},
                             {"name": "Neposlušný", "path": "ignore_terminate"}]}]})");

  // Floor: the child alone, its output drained by a bare QProcess.
  QElapsedTimer floor_clock;
  floor_clock.start();
  {
    QProcess bare;
    bare.start(QString::fromStdString(inst.executable().string()), {"--run-task", "flood"});
    bare.waitForStarted(5000);
    QObject::connect(&bare, &QProcess::readyReadStandardOutput, [&] { bare.readAllStandardOutput(); });
    while (bare.state() != QProcess::NotRunning) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }
  const qint64 floor_ms = floor_clock.elapsed();

  launcher::LauncherQt window;
  window.resize(1200, 800);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "the window was not exposed\n");
    return 2;
  }

  Gaps gaps;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] { gaps.tick(); });

  parts::select_named(window, QStringLiteral("Záplava"));
  gaps.clock.start();
  ticker.start();
  QElapsedTimer run_clock;
  run_clock.start();
  window.run_current();
  const bool finished = QTest::qWaitFor([&] { return parts::runner(window).finalised(); }, 300000);
  const qint64 run_ms = run_clock.elapsed();
  ticker.stop();

  QCoreApplication::processEvents();
  const auto log_path = inst.default_data_root() / "Logs" / "log.txt";
  const long in_file = count_lines_with(log_path, "[flood] [STEP] řádek ");
  const QString console = parts::log_view(window)->toPlainText();
  const bool last_in_console = console.contains(QStringLiteral("řádek %1 z %1").arg(kLines));

  std::printf("lines printed by the child:           %d\n", kLines);
  std::printf("lines in the log file:                %ld\n", in_file);
  std::printf("last line in the console:             %s (console keeps %d lines)\n", last_in_console ? "yes" : "NO",
              parts::log_view(window)->document()->blockCount());
  std::printf("floor, child read by a bare QProcess: %lld ms\n", static_cast<long long>(floor_ms));
  std::printf("launcher run, start to finalised:     %lld ms  ratio %.2fx\n", static_cast<long long>(run_ms),
              static_cast<double>(run_ms) / static_cast<double>(std::max<qint64>(1, floor_ms)));
  std::printf("longest gap of the 10 ms timer:       %lld ms  (goal <= 100 ms)\n",
              static_cast<long long>(gaps.longest));

  // The same flood again while the reader searches a filtered log: every
  // burst then also hides lines and the matches are found again.
  {
    parts::log_view(window)->clear();
    parts::log_view(window)->find_bar()->open();
    parts::log_view(window)->find_bar()->field()->setText(QStringLiteral("řádek 1"));
    parts::log_view(window)->set_level_filter(ui_material3::LevelFilter::WarningsAndErrors);
    Gaps searched;
    QTimer search_ticker;
    search_ticker.setInterval(10);
    QObject::connect(&search_ticker, &QTimer::timeout, [&] { searched.tick(); });
    searched.clock.start();
    search_ticker.start();
    window.run_current();
    const bool searched_finished = QTest::qWaitFor([&] { return parts::runner(window).finalised(); }, 300000);
    search_ticker.stop();
    std::printf("with find bar open and a filter set:  %s, longest gap %lld ms  (goal <= 100 ms)\n",
                searched_finished ? "finished" : "NOT finished", static_cast<long long>(searched.longest));
    parts::log_view(window)->find_bar()->close_bar();
    parts::log_view(window)->set_level_filter(ui_material3::LevelFilter::All);
  }

  // Every tenth line a warning, so the filter leaves lines with matches on
  // screen: once followed at the newest line, once read further up (the
  // view then keeps its lines while the oldest fall off, and the button back
  // to the newest line shows).
  setenv("FIXTURE_FLOOD_WARN_EVERY", "10", 1);
  bool filtered_ok = true;
  for (const bool reader_scrolled_up : {false, true}) {
    ui_material3::M3LogConsole* log_view = parts::log_view(window);
    log_view->clear();
    log_view->find_bar()->open();
    log_view->find_bar()->field()->setText(QStringLiteral("řádek"));
    log_view->set_level_filter(ui_material3::LevelFilter::WarningsAndErrors);
    Gaps filtered;
    QTimer filtered_ticker;
    filtered_ticker.setInterval(10);
    QObject::connect(&filtered_ticker, &QTimer::timeout, [&] { filtered.tick(); });
    QTimer reader;
    reader.setInterval(50);
    QObject::connect(&reader, &QTimer::timeout, [&] {
      QScrollBar* bar = log_view->verticalScrollBar();
      if (bar->maximum() > 100) {
        bar->setValue(bar->maximum() / 2);
        reader.stop();
      }
    });
    filtered.clock.start();
    filtered_ticker.start();
    if (reader_scrolled_up) reader.start();
    window.run_current();
    const bool run_finished = QTest::qWaitFor([&] { return parts::runner(window).finalised(); }, 300000);
    filtered_ticker.stop();
    reader.stop();
    log_view->find_bar()->refresh();
    const int matches = log_view->find_bar()->match_count();
    const bool newest_shown = log_view->newest_button()->isVisible();
    std::printf("warnings shown, %s:%s %s, longest gap %lld ms  (goal <= 100 ms), %d matches, \"%s\" %s\n",
                reader_scrolled_up ? "reader scrolled up" : "view following", reader_scrolled_up ? "" : "   ",
                run_finished ? "finished" : "NOT finished", static_cast<long long>(filtered.longest), matches,
                qPrintable(log_view->newest_button()->text()), newest_shown ? "shown" : "hidden");
    filtered_ok = filtered_ok && run_finished && matches > 0 && newest_shown == reader_scrolled_up;
    log_view->find_bar()->close_bar();
    log_view->set_level_filter(ui_material3::LevelFilter::All);
    log_view->follow_newest();
  }
  unsetenv("FIXTURE_FLOOD_WARN_EVERY");

  // The longest timer gap from an action until a condition holds; -1 when
  // it did not hold within the limit.
  const auto longest_gap = [&](const std::function<void()>& action, const std::function<bool()>& done,
                               int limit_ms) -> qint64 {
    Gaps span;
    span.clock.start();
    QTimer span_ticker;
    span_ticker.setInterval(10);
    QObject::connect(&span_ticker, &QTimer::timeout, [&] { span.tick(); });
    span_ticker.start();
    action();
    span.tick();
    const bool ok = QTest::qWaitFor(done, limit_ms);
    span.tick();
    return ok ? span.longest : -1;
  };
  // The idle window over a span like the stop's: the floor of the two below.
  QElapsedTimer idle_clock;
  idle_clock.start();
  const qint64 idle_gap = longest_gap([] {}, [&] { return idle_clock.elapsed() >= 2500; }, 5000);

  parts::select_named(window, QStringLiteral("Neposlušný"));
  const qint64 start_gap = longest_gap([&] { window.run_current(); },
                                       [&] { return count_lines_with(log_path, "ignoruji terminate") > 0; }, 20000);
  const qint64 stop_gap =
      longest_gap([&] { window.stop_running(); },
                  [&] { return parts::runner(window).finalised() && !parts::runner(window).child_running(); }, 20000);
  const auto ratio = [&](qint64 gap) {
    return static_cast<double>(gap) / static_cast<double>(std::max<qint64>(1, idle_gap));
  };
  std::printf("idle window, longest timer gap (floor): %lld ms\n", static_cast<long long>(idle_gap));
  std::printf("hanging child, start: longest gap     %lld ms  ratio %.2fx\n", static_cast<long long>(start_gap),
              ratio(start_gap));
  std::printf("hanging child, stop and kill: gap     %lld ms  ratio %.2fx\n", static_cast<long long>(stop_gap),
              ratio(stop_gap));
  const bool hang_measured = idle_gap >= 0 && start_gap >= 0 && stop_gap >= 0;
  return finished && in_file == kLines && last_in_console && hang_measured && filtered_ok ? 0 : 1;
}

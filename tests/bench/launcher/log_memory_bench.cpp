// The memory of the whole window while a real child prints a million lines
// into its console: the console keeps only its newest lines, so what the
// process holds must stay flat once the console is full. The floor is the
// process's resident size at the moment the console first holds its line
// limit, measured in the same run; the figures are the size at the end and
// the largest size seen after that moment, each as a ratio to it. A second
// floor is the size a tenth of the way through the rest of the run, once the
// caches a full console builds are made: flat means the end is at it.
//
//   launcher_log_memory_bench [lines]

#include "gui/message_box.h"
#include "launcher/launcher_window.h"
#include "support/installation.h"
#include "support/launcher_parts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace parts = test_support::launcher_parts;

namespace {

// Resident set of this process in KiB, from the system's status file.
long resident_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("FIXTURE_FLOOD_LINES", std::to_string(lines).c_str(), 1);
  QApplication app(argc, argv);
  gui::MessageBox::set_scripted(true);

  test_support::TestInstallation inst;
  inst.use_fixture_program({"flood"});
  test_support::write_file(inst.default_data_root() / "Technik" / "config.json", "{}\n");
  test_support::write_file(inst.root() / "_ours/Config/launcher_config.json",
                           R"({"groups": [{"name": "Úlohy", "items": [{"name": "Záplava", "path": "flood"}]}]})");

  launcher::LauncherQt window;
  window.resize(1200, 800);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "the window was not exposed\n");
    return 2;
  }
  parts::select_named(window, QStringLiteral("Záplava"));
  const long before_run = resident_kib();
  const int limit = parts::log_view(window)->document()->maximumBlockCount();

  long at_limit = -1;
  long largest_after = 0;
  std::vector<long> samples_after;
  QTimer sampler;
  sampler.setInterval(100);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const long now = resident_kib();
    if (at_limit < 0) {
      if (limit > 0 && parts::log_view(window)->document()->blockCount() >= limit) at_limit = now;
      return;
    }
    largest_after = std::max(largest_after, now);
    samples_after.push_back(now);
  });
  sampler.start();
  QElapsedTimer clock;
  clock.start();
  window.run_current();
  const bool finished = QTest::qWaitFor([&] { return parts::runner(window).finalised(); }, 900000);
  sampler.stop();
  QCoreApplication::processEvents();
  const long at_end = resident_kib();
  const bool last_shown = parts::log_view(window)->toPlainText().contains(QStringLiteral("řádek %1 z %1").arg(lines));

  std::printf("lines printed by the child: %d in %lld ms; console limit %d lines; last line shown: %s\n", lines,
              static_cast<long long>(clock.elapsed()), limit, last_shown ? "yes" : "NO");
  std::printf("resident before the run: %.1f MB\n", before_run / 1024.0);
  if (at_limit < 0) {
    std::printf("the console never reached its limit\n");
    return 1;
  }
  std::printf("resident when the console first was full (floor): %.1f MB\n", at_limit / 1024.0);
  std::printf("largest after that (%zu samples): %.1f MB  ratio %.3fx\n", samples_after.size(), largest_after / 1024.0,
              static_cast<double>(largest_after) / static_cast<double>(at_limit));
  std::printf("at the end: %.1f MB  ratio %.3fx\n", at_end / 1024.0,
              static_cast<double>(at_end) / static_cast<double>(at_limit));
  if (samples_after.size() >= 10) {
    const long tenth = samples_after[samples_after.size() / 10];
    std::printf("a tenth of the way after it (floor 2): %.1f MB; the end against it: ratio %.3fx  (goal: flat)\n",
                tenth / 1024.0, static_cast<double>(at_end) / static_cast<double>(tenth));
  }
  return finished && last_shown ? 0 : 1;
}

// Usage: ui_material3_log_console_long_lines_bench [line_kib] [lines]
//
// A child that prints very long lines: 5000 lines of 60 KiB by default, in
// bursts of 50 with one event-loop turn (layout and paint) after each, as
// they arrive from a real child. The floor is the resident memory of the
// same shown console holding a page of short lines, measured in this run;
// the figure is the growth over it with the console's text bound in force.

#include "ui_material3/log_console.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int line_kib = argc > 1 ? std::atoi(argv[1]) : 60;
  const int lines = argc > 2 ? std::atoi(argv[2]) : 5000;
  constexpr int kBurst = 50;

  ui_material3::M3LogConsole console;
  console.resize(1000, 600);
  console.show();
  for (int i = 0; i < 40; ++i) console.append_line(QStringLiteral("[t] [c] [STEP] krátký řádek %1").arg(i));
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  const long floor_kib = status_kib("VmRSS:");

  const QString body(line_kib * 1024, QLatin1Char('x'));
  for (int i = 0; i < lines; ++i) {
    console.append_line(QStringLiteral("[t] [c] [STEP] %1 ").arg(i) + body);
    if (i % kBurst == kBurst - 1) QCoreApplication::processEvents();
  }
  console.flush_pending();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  const long rss_kib = status_kib("VmRSS:");
  const long peak_kib = status_kib("VmHWM:");

  const double growth_mb = static_cast<double>(rss_kib - floor_kib) / 1024.0;
  std::printf("%d lines of %d KiB, text bound %lld MiB, lines kept %d\n", lines, line_kib,
              static_cast<long long>(console.max_text_bytes() / (1024 * 1024)), console.blockCount() - 1);
  std::printf("floor  shown console, short lines   rss %8ld KiB\n", floor_kib);
  std::printf("kit    after the long lines         rss %8ld KiB, peak %8ld KiB\n", rss_kib, peak_kib);
  std::printf("growth over the floor               %8.1f MB (peak %.1f MB), ratio to the 64 MB goal %.2f\n", growth_mb,
              static_cast<double>(peak_kib - floor_kib) / 1024.0, growth_mb / 64.0);
  std::printf("goal   growth <= 64 MB: %s\n", growth_mb <= 64.0 ? "met" : "NOT met");
  return 0;
}

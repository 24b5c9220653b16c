// Usage: ui_material3_log_console_bench [lines_per_burst] [--kit-only]
// (--kit-only skips the floor and the memory figures, for profiling)
//
// Feeds the launcher's kind of lines (a task's own log line wrapped in the
// launcher's prefix, mixed levels) in bursts, as a child's output arrives,
// with one event-loop turn (layout and paint) after each burst. The floor is
// QPlainTextEdit::appendPlainText of the same lines one by one, with the same
// line limit, in the same process.

#include "ui_material3/log_console.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kLimit = 5000;
constexpr int kMeasuredLines = 20000;
constexpr int kRounds = 5;

QStringList make_lines(int count) {
  const char* messages[] = {"[OK] ✅ SMS odesláno zákazníkovi č. %1 (Novákova 12, Brno)",
                            "⚠️ Zákazník %1 nemá telefon, přeskakuji",
                            "[ERR] ❌ Kopírování souboru IMG_%1.jpg selhalo: přístup odepřen",
                            "ℹ️ Zpracovávám řádek %1 listu Tarvo",
                            "[DEBUG] odpověď serveru %1 ms",
                            "[SYS] [SYS] kontrola %1"};
  const char* levels[] = {"STEP", "WARN", "ERROR", "STEP", "STEP", "STEP"};
  QStringList lines;
  lines.reserve(count);
  for (int i = 0; i < count; ++i) {
    const int kind = i % 6;
    const QString inner = QStringLiteral("[2026-12-15 09:15:%1] [posilani_sms] [%2] %3")
                              .arg(i % 60, 2, 10, QLatin1Char('0'))
                              .arg(QString::fromLatin1(levels[kind]))
                              .arg(QString::fromUtf8(messages[kind]).arg(i));
    lines << QStringLiteral("[2026-12-15 09:15:%1] [posilani_sms] [STEP] ").arg(i % 60, 2, 10, QLatin1Char('0')) +
                 inner;
  }
  return lines;
}

long rss_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
  }
  return -1;
}

template <typename Append>
void feed(const QStringList& lines, int from, int count, int burst, Append append) {
  for (int i = 0; i < count; ++i) {
    append(lines[(from + i) % lines.size()]);
    if ((i + 1) % burst == 0) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Speed {
  double wall = 0;  // lines per second of elapsed time
  double cpu = 0;   // lines per second of the process's CPU time (less hurt by a busy machine)
};

// Best of several rounds, each starting at the line limit.
template <typename Widget, typename Append>
Speed lines_per_second(Widget& widget, const QStringList& lines, int burst, Append append) {
  Speed best;
  for (int round = 0; round < kRounds; ++round) {
    feed(lines, 0, kLimit, burst, append);  // fill up to the limit first
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    feed(lines, kLimit, kMeasuredLines, burst, append);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best.wall = std::max(best.wall, kMeasuredLines / took.count());
    best.cpu = std::max(best.cpu, kMeasuredLines / (process_cpu_seconds() - cpu_start));
    widget.clear();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int burst = argc > 1 ? std::max(1, std::atoi(argv[1])) : 64;
  const bool kit_only = argc > 2 && std::string(argv[2]) == "--kit-only";
  QApplication app(argc, argv);
  const QStringList lines = make_lines(6000);

  ui_material3::M3LogConsole console(nullptr, std::nullopt, kLimit);
  console.resize(900, 600);
  console.show();
  QPlainTextEdit plain;
  plain.setMaximumBlockCount(kLimit);
  plain.setLineWrapMode(QPlainTextEdit::NoWrap);
  plain.setReadOnly(true);
  plain.resize(900, 600);
  plain.show();
  QCoreApplication::processEvents();

  auto append_console = [&](const QString& line) { console.append_line(line); };
  if (kit_only) {
    std::printf("kit    M3LogConsole::append_line %9.0f lines/s\n",
                lines_per_second(console, lines, burst, append_console).wall);
    return 0;
  }
  // Memory first, before the floor's document exists.
  feed(lines, 0, 10000, burst, append_console);
  const long rss_10k = rss_kib("VmRSS:");
  const long hwm_10k = rss_kib("VmHWM:");
  feed(lines, 10000, 190000, burst, append_console);
  const long rss_200k = rss_kib("VmRSS:");
  const long hwm_200k = rss_kib("VmHWM:");
  console.clear();

  const Speed floor = lines_per_second(plain, lines, burst, [&](const QString& line) { plain.appendPlainText(line); });
  const Speed kit = lines_per_second(console, lines, burst, append_console);

  std::printf("platform %s, line limit %d, %d lines per burst, best of %d rounds of %d lines\n",
              qPrintable(QGuiApplication::platformName()), kLimit, burst, kRounds, kMeasuredLines);
  std::printf("                                         elapsed time       process CPU time\n");
  std::printf("floor  QPlainTextEdit::appendPlainText  %9.0f lines/s    %9.0f lines/s\n", floor.wall, floor.cpu);
  std::printf("kit    M3LogConsole::append_line        %9.0f lines/s    %9.0f lines/s\n", kit.wall, kit.cpu);
  std::printf("ratio  kit / floor                      %9.2f            %9.2f\n", kit.wall / floor.wall,
              kit.cpu / floor.cpu);
  std::printf("goal   20000 lines/s elapsed: %s\n", kit.wall >= 20000 ? "met" : "NOT met");
  std::printf("memory after  10000 lines: rss %ld KiB, peak %ld KiB\n", rss_10k, hwm_10k);
  std::printf("memory after 200000 lines: rss %ld KiB, peak %ld KiB (growth %+ld KiB)\n", rss_200k, hwm_200k,
              hwm_200k - hwm_10k);
  return 0;
}

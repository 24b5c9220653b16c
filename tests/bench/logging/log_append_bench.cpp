// Appending to the shared log file as the loggers do (open, one write, close
// per line) against a bare loop of the same system calls with a line that is
// already formatted, measured in turns in the same run. Goal: at most 1.2×.
//
//   log_append_bench [lines per round] [rounds]

#include "runtime/log_utils.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double bare_round(const std::string& path, const std::string& line, int lines) {
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      std::perror("bare append");
    }
    ::close(fd);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / lines;
}

double logger_round(const std::string& message, int lines) {
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    runtime::append_log_line(message);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / lines;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::stoi(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 9;
  test_support::TempDir dir("logbench");
  const std::string bare_file = (dir.path() / "bare" / "log.txt").string();
  const std::string message = "[2026-12-15 09:15:09] [posilani_sms] [STEP] ✅ SMS odeslána zákazníkovi 15. Novák";
  const std::string line = "[" + runtime::format_task_timestamp(std::time(nullptr)) + "] " + message + "\n";
  std::filesystem::create_directories(dir.path() / "bare");
  runtime::set_log_file((dir.path() / "logger" / "log.txt").string());

  std::vector<double> bare, logger;
  bare_round(bare_file, line, lines / 10);  // warm-up of both paths
  logger_round(message, lines / 10);
  for (int r = 0; r < rounds; ++r) {
    // Alternating order, so that drift of the machine hits both alike.
    if (r % 2 == 0) {
      bare.push_back(bare_round(bare_file, line, lines));
      logger.push_back(logger_round(message, lines));
    } else {
      logger.push_back(logger_round(message, lines));
      bare.push_back(bare_round(bare_file, line, lines));
    }
  }
  const double b = median(bare);
  const double l = median(logger);
  std::printf("log append, %d lines x %d rounds (median per line)\n", lines, rounds);
  std::printf("  bare open+write+close : %8.0f ns\n", b);
  std::printf("  append_log_line       : %8.0f ns\n", l);
  std::printf("  ratio                 : %8.3f  (goal <= 1.200) %s\n", l / b, l / b <= 1.2 ? "OK" : "ABOVE GOAL");
  return 0;
}

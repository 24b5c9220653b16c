// Start-to-exit time of task mode, as a ratio against a bare Qt Core program
// measured in the same run. The runs of the programs alternate, so that a
// busy machine slows all of them alike; the median of each is compared.

#include "support/installation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// Spawns three programs in turn, times each from spawn to exit by the wall clock and prints each
// median as a multiple of the first one's. The two installations built at the start of main hold
// the executables that the command lines name, so they must live until the last run is over.
extern char** environ;

namespace {

// Returns wall-clock milliseconds from just before the spawn until the child has been reaped. The
// exit status does not enter the figure, so a run counts whatever the program returns.
double run_once_ms(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // The pointers lead into the caller's strings, which must stay unchanged until the spawn. The
  // cast only fits the char* const[] parameter; posix_spawn does not write to the arguments.
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&fa);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper
// middle: 200 samples yield index 100, the 101st smallest. At least one sample is needed.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::stoi(argv[1]) : 200;
  test_support::InstallationOptions fixture_options;
  fixture_options.in_process = false;
  fixture_options.executable_name = "tarvo-fixture-tasks";
  test_support::TestInstallation fixture(fixture_options);
  fixture.use_fixture_program({"noop"});
  test_support::InstallationOptions real_options;
  real_options.in_process = false;
  real_options.link_executable = true;
  test_support::TestInstallation real(real_options);

  struct Subject {
    const char* name;
    std::vector<std::string> command;
    std::vector<double> times;
  } subjects[] = {
      {"bare QCoreApplication (floor)", {TARVO_BARE_QT_CORE}, {}},
      {"task mode, fixture task that returns at once", {fixture.executable().string(), "--run-task", "noop"}, {}},
      {"real executable, registry read, unknown id", {real.executable().string(), "--run-task", "bench_nothing"}, {}},
  };
  for (auto& s : subjects) {
    for (int i = 0; i < 10; ++i) run_once_ms(s.command);  // warm the caches
  }
  for (int i = 0; i < runs; ++i) {
    for (auto& s : subjects) s.times.push_back(run_once_ms(s.command));
  }
  const double floor = median(subjects[0].times);
  std::printf("runs per program: %d\n", runs);
  for (const auto& s : subjects) {
    std::printf("%-48s median %7.2f ms  ratio %.2fx\n", s.name, median(s.times), median(s.times) / floor);
  }
  std::printf("goal: task mode <= 1.15x the floor\n");
  return 0;
}

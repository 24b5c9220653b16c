// A day of 20 jobs against a history of 1,000 messages (50 per customer):
// the task's own processor time per SMS, measured as the child's user and
// system time (the fake servers run in this process and are not counted),
// against the same task ending right after its start (automation.send_sms
// off) in the same run; plus how many HTTP and token requests it made.
// BENCH_OUT=<file> keeps what the task printed.

#include "fake_services/fake_google.h"
#include "fake_services/fake_httpsms.h"
#include "runtime/config_utils.h"
#include "support/installation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

// Fake Google and SMS servers run inside this process while the real executable runs as a child
// against them. Each round starts the task twice through run_with, first with sending off for the
// floor, then with it on for the full day. run_with must write the spreadsheet and the
// configuration before the child starts, and the request counts are taken around the second start
// alone.
extern char** environ;

using namespace fake_services;

namespace {

constexpr int kJobs = 20;

// Runs the task once to its end and returns the processor time the kernel charged to it, so time
// spent waiting for the servers does not count. A spawn error, a signal or a nonzero exit ends the
// whole bench, which keeps failed runs out of the medians.
double child_cpu_ms(const std::string& exe, const std::string& cwd, const std::string& input_file) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Opened anew for every child, so each start reads the answers from the first line.
  posix_spawn_file_actions_addopen(&fa, 0, input_file.c_str(), O_RDONLY, 0);
  // O_APPEND without truncation lets the output of all starts collect in one file.
  posix_spawn_file_actions_addopen(&fa, 1, getenv("BENCH_OUT") ? getenv("BENCH_OUT") : "/dev/null",
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added. The opens above come first, so a relative
  // BENCH_OUT is resolved against the bench's own directory and not against cwd.
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<std::string> args{exe, "--run-task", "posilani_sms"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  rusage usage{};
  // wait4 hands over the usage of this one child; RUSAGE_CHILDREN would add up all children so
  // far.
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "task ended with status %d\n", status);
    std::exit(2);
  }
  // Joins both parts of a timeval in milliseconds: 1 s and 250,000 µs give 1250.
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::stoi(argv[1]) : 5;
  FakeHttpsServer server;
  TrustTestCa trust;
  FakeGoogle google(server);
  FakeHttpSms sms(server, "bench-key");
  test_support::InstallationOptions o;
  o.link_executable = true;
  test_support::TestInstallation inst(o);
  inst.env().set("TARVO_LAUNCHER_SHEETS_API_URL", google.sheets_api_url());

  std::vector<std::vector<std::string>> rows{{"#", "9.10.2025", "Čas", "Jméno", "Adresa", "Telefon"}};
  for (int j = 0; j < kJobs; ++j) {
    const std::string phone = "+420600100" + std::to_string(100 + j);
    rows.push_back({std::to_string(j), "9. Zákazník " + std::to_string(j), "8:00-10:00",
                    "Příjmení" + std::to_string(j) + ", Jméno", "Ulice " + std::to_string(j) + ", Brno", phone});
    for (int m = 0; m < 50; ++m) {
      sms.add_history({"+420777000111", phone, "stará zpráva " + std::to_string(m), "delivered",
                       "stare-" + std::to_string(j) + "-" + std::to_string(m), "", ""});
    }
  }
  google.add_spreadsheet("bench", {FakeWorksheet{"Tarvo", rows}});
  const auto technik = inst.default_data_root() / "Technik";
  google.write_service_account_key(technik / "google_api_key.json");
  runtime::Json config = runtime::default_main_config();
  config["spreadsheet_id"] = "bench";
  config["httpsms_api_key"] = "bench-key";
  config["httpsms_api_url"] = sms.base_url();
  config["sms_from_number"] = "+420777000111";
  const auto answers = inst.home() / "answers.txt";
  std::string yes;
  for (int j = 0; j < kJobs; ++j) yes += "a\n";
  test_support::write_file(answers, yes);

  int day_number = 0;
  auto run_with = [&](bool send) {
    // A new date every day, so that the SMS sent on one day are not
    // duplicates of the next day's.
    rows[0][1] = std::to_string(1 + day_number++ % 28) + ".10.2025";
    google.add_spreadsheet("bench", {FakeWorksheet{"Tarvo", rows}});
    runtime::Json c = config;
    c["automation"]["send_sms"] = send;
    test_support::write_file(technik / "config.json", runtime::dump_json_document(c));
    return child_cpu_ms(inst.executable().string(), inst.root().string(), answers.string());
  };

  std::vector<double> floor_ms, day_ms;
  std::size_t requests_per_day = 0, grants_per_day = 0;
  for (int i = 0; i < runs; ++i) {
    floor_ms.push_back(run_with(false));
    server.clear_requests();
    const std::size_t grants_before = google.grants().size();
    day_ms.push_back(run_with(true));
    requests_per_day = server.requests().size();
    grants_per_day = google.grants().size() - grants_before;
  }
  std::sort(floor_ms.begin(), floor_ms.end());
  std::sort(day_ms.begin(), day_ms.end());
  const double floor = floor_ms[floor_ms.size() / 2];
  const double day = day_ms[day_ms.size() / 2];
  std::printf("runs: %d, jobs per day: %d, history: %d messages\n", runs, kJobs, kJobs * 50);
  std::printf("task ending after its start (floor): %.1f ms CPU\n", floor);
  std::printf("whole day: %.1f ms CPU (%.2fx the floor), %.2f ms CPU per SMS beyond the floor\n", day, day / floor,
              (day - floor) / kJobs);
  std::printf("HTTP requests per day: %zu (token requests: %zu; goal: 1 token request per run)\n", requests_per_day,
              grants_per_day);
  return 0;
}

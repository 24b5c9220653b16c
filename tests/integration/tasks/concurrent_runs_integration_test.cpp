// Runs of the real executable started at nearly the same moment on one data
// root and one share, as the pipeline and a click (or two launchers) start
// them: only one may do the work, the others end at once without touching
// anything, and a run that was killed leaves nothing that stops the next.

#include "fake_services/fake_google.h"
#include "runtime/config_utils.h"
#include "runtime/json_file.h"
#include "support/installation.h"
#include "support/output_checks.h"
#include "support/process_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

extern char** environ;

using test_support::count_of;
using namespace fake_services;
using runtime::Json;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSpreadsheet = "sheet-tarvo-concurrent";
constexpr const char* kCopyBusy =
    "❌ Kopírování na server už běží (z jiného okna nebo z automatiky). Tento běh nic nekopíruje a končí.";

// A task process with its output in files, started without waiting.
class Started {
 public:
  Started(const fs::path& program, const fs::path& cwd, const fs::path& out, const std::string& task) : out_(out) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<std::string> args{program.string(), "--run-task", task};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("posix_spawn");
  }
  ~Started() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // The exit status (minus the signal's number for a signal); killed and
  // reported as -1000 when it does not end in time.
  int wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1000;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  void kill_now() const { ::kill(pid_, SIGKILL); }
  std::string output() const { return test_support::read_file(out_); }

 private:
  pid_t pid_ = -1;
  fs::path out_;
};

struct Share {
  Share() : google(server) {
    inst = std::make_unique<test_support::TestInstallation>(test_support::real_executable_installation());
    inst->env().set("TARVO_LAUNCHER_SHEETS_API_URL", google.sheets_api_url());
    share = share_root.path() / "Sdílený server" / "Technik";
    fs::create_directories(share);
    fs::create_directories(klienti());
    Json config = runtime::default_main_config();
    config["spreadsheet_id"] = kSpreadsheet;
    config["server_path"] = share.string();
    config["klienti_path"] = "";  // the data root's Klienti
    test_support::write_file(technik() / "config.json", runtime::dump_json_document(config));
    google.write_service_account_key(technik() / "google_api_key.json");
    google.add_spreadsheet(kSpreadsheet,
                           {FakeWorksheet{"Tarvo", {{"#", "9.10.2025", "Čas", "Jméno"}, {"1", "9. Novák"}}}});
  }

  fs::path technik() const { return inst->default_data_root() / "Technik"; }
  fs::path klienti() const { return inst->default_data_root() / "Klienti"; }

  std::unique_ptr<Started> start(const std::string& task, const std::string& out_name) const {
    return std::make_unique<Started>(inst->executable(), inst->root(), share_root.path() / out_name, task);
  }

  // The lock file a first run of the kind left in the per-user state folder.
  fs::path lock_file(const std::string& kind) const {
    for (const auto& e : fs::recursive_directory_iterator(inst->local_app_data())) {
      const std::string name = e.path().filename().string();
      if (e.path().parent_path().filename() == "locks" && name.rfind(kind + "-", 0) == 0) return e.path();
    }
    return {};
  }

  // How many times each content is on the share.
  std::map<std::string, int> contents_on_share() const {
    std::map<std::string, int> count;
    for (const auto& e : fs::recursive_directory_iterator(share)) {
      if (e.is_regular_file()) ++count[test_support::read_file(e.path())];
    }
    return count;
  }

  FakeHttpsServer server;
  TrustTestCa trust;
  FakeGoogle google;
  std::unique_ptr<test_support::TestInstallation> inst;
  test_support::TempDir share_root{"share"};
  fs::path share;
};

}  // namespace

TEST(ConcurrentRuns, CopyRunsStartedTogetherPutEveryFileOnTheShareOnce) {
  Share s;
  constexpr int kRounds = 50;
  constexpr int kFolders = 3;
  constexpr int kFilesPerFolder = 6;
  int rounds_with_a_refused_run = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> contents;
    for (int f = 0; f < kFolders; ++f) {
      const std::string folder = "9. Novák " + std::to_string(f);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        contents.push_back("round " + std::to_string(round) + " folder " + std::to_string(f) + " file " +
                           std::to_string(i) + "\n");
        test_support::write_file(s.klienti() / folder / ("zaznam_" + std::to_string(i) + ".txt"), contents.back());
      }
    }
    // The second and third start 0–150 ms after the first, a different
    // spacing each round.
    const int gaps[] = {0, (round * 37) % 151, (round * 71) % 151};
    std::vector<std::unique_ptr<Started>> runs;
    const auto first_start = std::chrono::steady_clock::now();
    for (int r = 0; r < 3; ++r) {
      std::this_thread::sleep_until(first_start + std::chrono::milliseconds(gaps[r]));
      runs.push_back(s.start("kopirovat_data_na_server", "round-" + std::to_string(round) + "-" + std::to_string(r)));
    }
    bool refused = false;
    for (auto& run : runs) {
      const int code = run->wait(std::chrono::seconds(60));
      const std::string out = run->output();
      if (code == 1 && out.find(kCopyBusy) != std::string::npos) {
        // Refused before anything: no folder started, nothing read from the sheet.
        refused = true;
        EXPECT_THAT(out, Not(HasSubstr("📦 START")));
        EXPECT_THAT(out, Not(HasSubstr("B1:")));
        EXPECT_EQ(count_of(out, kCopyBusy), 1u);
      } else {
        EXPECT_EQ(code, 0) << out;
        EXPECT_THAT(out, Not(HasSubstr("❌ CHYBA"))) << out;
        EXPECT_THAT(out, Not(HasSubstr("ARCHIVE FAIL"))) << out;
      }
    }
    rounds_with_a_refused_run += refused ? 1 : 0;
    const auto on_share = s.contents_on_share();
    int duplicated = 0;
    for (const auto& content : contents) {
      const auto found = on_share.find(content);
      EXPECT_TRUE(found != on_share.end()) << "not on the share: " << content;
      if (found != on_share.end() && found->second > 1) ++duplicated;
    }
    EXPECT_EQ(duplicated, 0);
    if (::testing::Test::HasFailure()) break;
  }
  // Without overlapping runs the test would prove nothing.
  EXPECT_GT(rounds_with_a_refused_run, kRounds / 2);
  std::printf("concurrent copy rounds: %d, rounds in which a second run was refused: %d\n", kRounds,
              rounds_with_a_refused_run);
}

TEST(ConcurrentRuns, AKilledCopyRunLeavesNothingThatStopsTheNextOne) {
  Share s;
  // Enough files that the run is still copying when it is killed.
  for (int i = 0; i < 400; ++i) {
    test_support::write_file(s.klienti() / "9. Novák" / ("zaznam_" + std::to_string(i) + ".txt"),
                             std::string(64 * 1024, static_cast<char>('a' + i % 26)) + std::to_string(i));
  }
  auto first = s.start("kopirovat_data_na_server", "killed");
  // Killed once it is inside the folder, holding the lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (first->output().find("📦 START") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_THAT(first->output(), HasSubstr("📦 START"));
  first->kill_now();
  EXPECT_EQ(first->wait(std::chrono::seconds(10)), -SIGKILL);

  auto next = s.start("kopirovat_data_na_server", "next");
  EXPECT_EQ(next->wait(std::chrono::seconds(90)), 0) << next->output();
  EXPECT_THAT(next->output(), Not(HasSubstr(kCopyBusy)));
  EXPECT_THAT(next->output(), HasSubstr("✅ Kopírování a archivace dokončena."));
}

TEST(ConcurrentRuns, MonthSummaryAndFolderTasksEndAtOnceWhileAnotherProcessHoldsTheirLock) {
  Share s;
  s.google.add_spreadsheet(
      kSpreadsheet, {FakeWorksheet{"Tarvo", {{"#", "9.10.2025", "Čas", "Jméno"}, {"1", "9. Novák", "8:00", "Z"}}}});
  // First runs leave their lock files behind, unlocked.
  auto first = s.start("vytvor_slozky_bez_noveho_mailu", "first-folders");
  ASSERT_EQ(first->wait(std::chrono::seconds(60)), 0) << first->output();
  ASSERT_TRUE(fs::is_directory(s.klienti() / "9. Novák"));
  s.start("SouhrnMesicu", "first-summary")->wait(std::chrono::seconds(60));
  s.google.add_spreadsheet(
      kSpreadsheet, {FakeWorksheet{"Tarvo", {{"#", "9.10.2025", "Čas", "Jméno"}, {"1", "9. Dvořák", "8:00", "Z"}}}});

  struct Case {
    const char* task;
    const char* kind;
    const char* busy;
    const char* not_reached;  // what the task prints once it is past its entry
  };
  for (const Case& c : {
           Case{"vytvor_slozky_bez_noveho_mailu", "klienti_folders",
                "❌ Zakládání složek klientů už běží v jiném okně. Tento běh nic nezakládá a končí.", "Klienti"},
           Case{"google_script_automatika_a_slozky", "klienti_folders",
                "❌ Zakládání složek klientů už běží v jiném okně. Tento běh nic nezakládá a končí.", "runtime"},
           Case{"SouhrnMesicu", "SouhrnMesicu",
                "❌ Měsíční souhrn už běží v jiném okně. Tento běh nic nezapisuje a končí.", "Zadej"},
       }) {
    SCOPED_TRACE(c.task);
    const fs::path lock = s.lock_file(c.kind);
    ASSERT_FALSE(lock.empty());
    // Another process's lock, as a running task holds it.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto run = s.start(c.task, std::string("held-") + c.task);
    const int code = run->wait(std::chrono::seconds(60));
    ::close(fd);
    const std::string out = run->output();
    EXPECT_EQ(code, 1) << out;
    EXPECT_EQ(count_of(out, c.busy), 1u) << out;
    EXPECT_THAT(out, Not(HasSubstr(c.not_reached)));
    EXPECT_FALSE(fs::exists(s.klienti() / "9. Dvořák"));
  }
  // Released, the folder task does its work again.
  EXPECT_EQ(s.start("vytvor_slozky_bez_noveho_mailu", "released")->wait(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(fs::is_directory(s.klienti() / "9. Dvořák"));
}

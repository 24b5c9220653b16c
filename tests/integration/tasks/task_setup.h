#pragma once

// A temporary installation of the real executable with a fake Google serving
// the job sheet, a configuration naming a share folder of the test's own, and
// task processes started without waiting, their output in files.

#include "fake_services/fake_google.h"
#include "runtime/config_utils.h"
#include "runtime/json_file.h"
#include "support/installation.h"
#include "support/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

extern char** environ;

namespace task_setup {

namespace fs = std::filesystem;
using fake_services::FakeGoogle;
using fake_services::FakeHttpsServer;
using fake_services::FakeWorksheet;
using fake_services::TrustTestCa;
using runtime::Json;

inline constexpr const char* kSpreadsheet = "sheet-tarvo-tasks";

// A task process with its output in files, started without waiting.
class Started {
 public:
  Started(const fs::path& program, const fs::path& cwd, const fs::path& out, const std::string& task,
          const std::string& standard_input_file = "/dev/null")
      : out_(out) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, standard_input_file.c_str(), O_RDONLY, 0);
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
    config = runtime::default_main_config();
    config["spreadsheet_id"] = kSpreadsheet;
    config["server_path"] = share.string();
    config["klienti_path"] = "";  // the data root's Klienti
    write_config();
    google.write_service_account_key(technik() / "google_api_key.json");
    google.add_spreadsheet(kSpreadsheet,
                           {FakeWorksheet{"Tarvo", {{"#", "9.10.2025", "Čas", "Jméno"}, {"1", "9. Novák"}}}});
  }

  void write_config() const {
    test_support::write_file(technik() / "config.json", runtime::dump_json_document(config));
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
  Json config;
};

}  // namespace task_setup

#pragma once

// A temporary installation of the real executable with a fake Google serving
// the job sheet, a configuration naming a share folder of the test's own, and
// task processes started without waiting, their output and error streams
// collected together while they run.

#include "fake_services/fake_google.h"
#include "runtime/config_utils.h"
#include "runtime/json_file.h"
#include "runtime/text.h"
#include "support/installation.h"
#include "support/live_child.h"
#include "support/process_runner.h"

#include <chrono>
#include <map>
#include <memory>
#include <thread>

namespace task_setup {

namespace fs = std::filesystem;
using fake_services::FakeGoogle;
using fake_services::FakeHttpsServer;
using fake_services::FakeWorksheet;
using fake_services::TrustTestCa;
using runtime::Json;
using runtime::path_from_utf8;
using runtime::path_to_utf8;
using test_support::LiveChild;

inline constexpr const char* kSpreadsheet = "sheet-tarvo-tasks";

struct Share {
  Share() : google(server) {
    test_support::InstallationOptions options = test_support::real_executable_installation();
    options.data_root_saved = true;
    inst = std::make_unique<test_support::TestInstallation>(options);
    inst->env().set("TARVO_LAUNCHER_SHEETS_API_URL", google.sheets_api_url());
    share = share_root.path() / path_from_utf8("Sdílený server") / "Technik";
    fs::create_directories(share);
    fs::create_directories(klienti());
    config = runtime::default_main_config();
    config["spreadsheet_id"] = kSpreadsheet;
    config["server_path"] = path_to_utf8(share);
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

  std::unique_ptr<LiveChild> start(const std::string& task) const {
    return std::make_unique<LiveChild>(test_support::task_launch(inst->executable(), inst->root(), task),
                                       test_support::ChildOutput::output_and_error);
  }

  // The lock file a first run of the kind left in the per-user state folder.
  fs::path lock_file(const std::string& kind) const {
    for (const auto& e : fs::recursive_directory_iterator(inst->local_app_data())) {
      const std::string name = path_to_utf8(e.path().filename());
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

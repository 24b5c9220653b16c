// The network layer in a real child process: the module loaded from beside
// the running executable, SSL_CERT_FILE, the Sheets address from the
// environment and the key from the data root, failures as exit status 1 with
// their text on standard error.

#include "fake_services/fake_google.h"
#include "support/installation.h"
#include "support/output_checks.h"
#include "support/process_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using fake_services::FakeGoogle;
using fake_services::FakeHttpsServer;
using fake_services::FakeResponse;
using fake_services::FakeWorksheet;
using test_support::printed_text;
using test_support::RunOptions;
using test_support::RunResult;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Installs a probe program under the launcher's name in a temporary folder, then runs its tasks as
// child processes against fake HTTPS and Google servers inside the test process. ProbeInstallation
// prepares the folder and the registry, and its run() sets the arguments and environment of one
// child. The tests judge a child by its exit status, its two output streams and what the servers
// recorded. Each id listed here must also be registered by the probe as "net_probe." plus the id,
// because the registry entries are built from this list.
const std::vector<std::string> kProbeTasks = {"noop", "load_module", "http_get", "sheet_read"};

struct ProbeInstallation {
  ProbeInstallation() : inst(options()) {
    inst.link_program(TARVO_NET_PROBE, "tarvo-launcher" TARVO_EXECUTABLE_SUFFIX);
    std::string scripts;
    for (const auto& id : kProbeTasks) {
      scripts += std::string(scripts.empty() ? "" : ",") + "\"" + id + "\":{\"task_id\":\"" + id +
                 "\",\"entry_module\":\"net_probe." + id + "\"}";
    }
    inst.patch_registry("{\"scripts\":{" + scripts + "}}");
  }

  static test_support::InstallationOptions options() {
    test_support::InstallationOptions o;
    o.in_process = false;
    o.data_root_saved = true;
    return o;
  }

  RunResult run(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> env = {},
                std::vector<std::string> remove = {}) const {
    RunOptions o;
    o.working_directory = inst.home();
    o.extra_env = std::move(env);
    o.remove_env = std::move(remove);
    return test_support::run_program(inst.executable(), args, o);
  }

  // The sheet test writes the key here, and the relative path "Technik/chybi.json" is expected to
  // resolve into this same folder.
  fs::path technik() const { return inst.default_data_root() / "Technik"; }

  test_support::TestInstallation inst;
};

std::pair<std::string, std::string> trust_test_ca() {
  return {"SSL_CERT_FILE", fake_services::test_ca_file().string()};
}

TEST(NetModuleIntegration, TheChildLoadsTheModuleBesideItAndTrustsOnlyWhatSslCertFileNames) {
  FakeHttpsServer server;
  server.script("GET", "/ping", {FakeResponse::json(200, R"({"pong":1})")});
  ProbeInstallation probe;
  ASSERT_TRUE(fs::exists(probe.inst.root() / TARVO_NET_MODULE_FILE));

  const auto trusted = probe.run({"--run-task", "http_get", server.url("/ping")}, {trust_test_ca()});
  EXPECT_EQ(trusted.exit_code, 0) << trusted.err;
  EXPECT_THAT(printed_text(trusted.out), HasSubstr("status=200\n{\"pong\":1}"));

  const auto system_store = probe.run({"--run-task", "http_get", server.url("/ping")}, {}, {"SSL_CERT_FILE"});
  EXPECT_EQ(system_store.exit_code, 1);
  EXPECT_THAT(system_store.err, HasSubstr("Certifikát serveru 127.0.0.1:" + std::to_string(server.port())));

  const auto plain = probe.run(
      {"--run-task", "http_get", "http://127.0.0.1:" + std::to_string(server.port()) + "/ping"}, {trust_test_ca()});
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_THAT(plain.err, HasSubstr("Nešifrované spojení není povoleno"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(NetModuleIntegration, WithoutTheModuleOnlyTheNetworkFails) {
  ProbeInstallation probe;
  fs::remove(probe.inst.root() / TARVO_NET_MODULE_FILE);
  EXPECT_EQ(probe.run({"--run-task", "noop"}).exit_code, 0);
  const auto r = probe.run({"--run-task", "load_module"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Síťový modul " + runtime::path_to_utf8(probe.inst.root() / TARVO_NET_MODULE_FILE) +
                               " nelze načíst"));
}

TEST(NetModuleIntegration, AJobSheetReadTakesTheKeyFromTheDataRootAndOneToken) {
  FakeHttpsServer server;
  FakeGoogle google(server);
  google.add_spreadsheet(
      "sheet-1",
      {FakeWorksheet{"Tarvo", {{"", "9.10.2025", "Čas"}, {"1", "9. Novák", "8:00"}, {"2", "9. Dvořák", "9:00"}}}});
  ProbeInstallation probe;
  google.write_service_account_key(probe.technik() / "google_api_key.json");
  const std::vector<std::pair<std::string, std::string>> env = {trust_test_ca(),
                                                                {"TARVO_LAUNCHER_SHEETS_API_URL", server.base_url()}};

  const auto read = probe.run({"--run-task", "sheet_read", "sheet-1", "Tarvo"}, env);
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_THAT(printed_text(read.out),
              HasSubstr("B1=9.10.2025\nrows=3\ncolumn B=9.10.2025|9. Novák|9. Dvořák\ntoken requests=1\n"));
  EXPECT_EQ(google.grants().size(), 1u);

  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string text;
  } failures[] = {
      {{"sheet-1", "Job"}, env, "List 'Job' v tabulce Google sheet-1 neexistuje. Listy tabulky: 'Tarvo'."},
      {{"no-such-sheet", "Tarvo"}, env, "Tabulka Google no-such-sheet neexistuje"},
      {{"sheet-1", "Tarvo", "Technik/chybi.json"},
       env,
       "Soubor s klíčem služebního účtu Google neexistuje: " + runtime::path_to_utf8(probe.technik() / "chybi.json")},
      {{"sheet-1", "Tarvo"},
       {trust_test_ca(), {"TARVO_LAUNCHER_SHEETS_API_URL", "http://127.0.0.1:" + std::to_string(server.port())}},
       "Nešifrované spojení není povoleno"},
  };
  for (const auto& f : failures) {
    std::vector<std::string> args = {"--run-task", "sheet_read"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const auto r = probe.run(args, f.env);
    EXPECT_EQ(r.exit_code, 1) << f.text;
    EXPECT_THAT(r.err, HasSubstr(f.text));
    EXPECT_THAT(r.err + r.out, Not(HasSubstr("ya29.")));
  }
}

}  // namespace

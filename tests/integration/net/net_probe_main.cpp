// tarvo-net-probe: the executable's process modes with a few tasks that use
// the network layer the way real tasks do (module loaded on first use,
// settings from the environment, the key from the data root). Tests put it in
// a temporary installation in place of the executable; the start-cost
// benchmark runs it as well.

#ifdef TARVO_NET_PROBE_LINKED
#include "net/curl_http_client.h"
#endif
#include "runtime/google_sheets.h"
#include "runtime/http_client.h"
#include "runtime/task_mode.h"
#include "runtime/task_registry.h"

#include <cstdio>
#include <string>

namespace {

void out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string arg(const std::vector<std::string>& argv, std::size_t i) {
  return i < argv.size() ? argv[i] : std::string();
}

void register_probe_tasks() {
  using runtime::BuiltinTaskTable;
  // Returns at once: the floor of the start-cost benchmark.
  BuiltinTaskTable::register_task("net_probe.noop", [](const std::vector<std::string>&) {});
  // Loads the network module and makes a client, without any request.
  BuiltinTaskTable::register_task("net_probe.load_module", [](runtime::TaskRun& run) { run.services.http_client(); });
  // GET <url>: prints the status and the body.
  BuiltinTaskTable::register_task("net_probe.http_get", [](runtime::TaskRun& run) {
    const std::vector<std::string>& argv = run.argv;
    runtime::HttpRequest request;
    request.url = arg(argv, 1);
    request.connect_timeout = std::chrono::seconds(5);
    request.read_timeout = std::chrono::seconds(10);
    const auto response = run.services.http_client()->send(request);
    out("status=" + std::to_string(response.status) + "\n" + response.body + "\n");
  });
  // <spreadsheet id> <worksheet title> [google_credentials]: reads the job
  // sheet three ways in one run and says how many tokens that took.
  BuiltinTaskTable::register_task("net_probe.sheet_read", [](runtime::TaskRun& run) {
    const std::vector<std::string>& argv = run.argv;
    runtime::Json config = runtime::Json::object();
    if (argv.size() > 3) {
      config["google_credentials"] = argv[3];
    }
    const auto client =
        runtime::authorize_from_config(config, runtime::GoogleScopes::sheets_and_drive, run.services.http);
    const auto sheet = client.open_by_key(arg(argv, 1)).worksheet(arg(argv, 2));
    out("B1=" + sheet.acell("B1").value_or("(prázdné)") + "\n");
    out("rows=" + std::to_string(sheet.get_all_values().size()) + "\n");
    out("column B=" + runtime::join(sheet.col_values(2), "|") + "\n");
    out("token requests=" + std::to_string(client.token_requests()) + "\n");
  });
}

}  // namespace

int main(int argc, char** argv) {
  runtime::Services services;
#ifdef TARVO_NET_PROBE_LINKED
  // The benchmark's other design: the client linked into the executable.
  services.http = [] { return net::make_curl_http_client(); };
#endif
  register_probe_tasks();
  return runtime::run_process(
      argc, argv,
      [](int, char**) {
        std::fputs("tarvo-net-probe: no launcher mode\n", stderr);
        return 1;
      },
      services);
}

// What the network layer costs a process start. Every task and the launcher
// start through one executable, so a library linked into it is paid by every
// process, also by the many that never go online. Three programs from one
// source, timed by hyperfine in one run:
//
//   floor   task mode, network module not loaded (the shipped design)
//   linked  the same with libcurl linked into the executable
//   module  the shipped design loading the module and making a client
//
// Figures are medians and ratios against the floor.

#include "runtime/json_file.h"
#include "support/installation.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

struct Probe {
  explicit Probe(const char* program) : inst(options()) {
    inst.link_program(program, "tarvo-launcher");
    inst.patch_registry(R"({"scripts": {
      "noop": {"task_id": "noop", "entry_module": "net_probe.noop"},
      "load_module": {"task_id": "load_module", "entry_module": "net_probe.load_module"}}})");
  }
  static test_support::InstallationOptions options() {
    test_support::InstallationOptions o;
    o.in_process = false;
    return o;
  }
  std::string command(const std::string& task) const {
    return shell_quote(inst.executable().string()) + " --run-task " + task;
  }
  // Shared objects the dynamic loader maps before main (what ldd lists).
  int libraries_at_start() const {
    const std::string cmd = "LD_TRACE_LOADED_OBJECTS=1 " + shell_quote(inst.executable().string());
    FILE* pipe = popen(cmd.c_str(), "r");
    int lines = 0;
    if (pipe != nullptr) {
      for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) lines += c == '\n' ? 1 : 0;
      pclose(pipe);
    }
    return lines;
  }
  test_support::TestInstallation inst;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::stoi(argv[1]) : 300;
  if (std::system("hyperfine --version >/dev/null 2>&1") != 0) {
    std::fputs("net_start_bench needs hyperfine (scripts/install-deps.sh installs it)\n", stderr);
    return 2;
  }
  const Probe module_probe(TARVO_NET_PROBE);
  const Probe linked_probe(TARVO_NET_PROBE_LINKED);
  test_support::TempDir out("bench");
  const std::string json = (out.path() / "hyperfine.json").string();

  struct Subject {
    const char* name;
    std::string command;
  } subjects[] = {
      {"task mode, network module not loaded (floor)", module_probe.command("noop")},
      {"task mode, libcurl linked into the executable", linked_probe.command("noop")},
      {"task mode, module loaded on demand + one client", module_probe.command("load_module")},
  };
  std::string cmd =
      "hyperfine -N --style none --warmup 20 --runs " + std::to_string(runs) + " --export-json " + shell_quote(json);
  for (const auto& s : subjects) cmd += " " + shell_quote(s.command);
  cmd += " >/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    std::fputs("hyperfine failed\n", stderr);
    return 1;
  }
  const runtime::Json results = runtime::read_json_file(json)["results"];
  const double floor = results[0]["median"].get<double>() * 1000.0;
  std::printf("runs per program: %d (hyperfine, no shell)\n", runs);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const double median = results[i]["median"].get<double>() * 1000.0;
    std::printf("%-50s median %6.2f ms  ratio %.2fx  (%+.2f ms)\n", subjects[i].name, median, median / floor,
                median - floor);
  }
  std::printf("shared libraries mapped at start: floor %d, linked %d\n", module_probe.libraries_at_start(),
              linked_probe.libraries_at_start());
  std::printf("goal: the floor pays nothing for the network layer; only a process that goes online pays the module\n");
  return 0;
}

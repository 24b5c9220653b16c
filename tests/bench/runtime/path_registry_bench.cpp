// One resolve_configured_path on a registry of 200 entries: read, parse and
// resolve with nothing cached. The floor is reading and parsing the same file
// alone, measured in the same run.

#include "runtime/json_file.h"
#include "runtime/path_registry.h"
#include "support/installation.h"

#include <benchmark/benchmark.h>

namespace {

struct Fixture {
  Fixture() {
    test_support::InstallationOptions o;
    o.ship_install_tree = false;
    inst = std::make_unique<test_support::TestInstallation>(o);
    runtime::Json registry = runtime::Json::object();
    for (int i = 0; i < 200; ++i) {
      registry["klic_" + std::to_string(i)] = "Technik/slozka_" + std::to_string(i) + "/soubor.txt";
    }
    registry["scripts"] = runtime::Json::object();
    inst->write("_ours/Config/cesty.json", runtime::dump_json_document(registry));
  }
  std::unique_ptr<test_support::TestInstallation> inst;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ReadAndParseRegistryFloor(benchmark::State& state) {
  const auto path = fixture().inst->registry_path();
  for (auto _ : state) {
    benchmark::DoNotOptimize(runtime::read_json_file(path));
  }
}
BENCHMARK(BM_ReadAndParseRegistryFloor)->Unit(benchmark::kMicrosecond);

void BM_ResolveConfiguredPath(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(runtime::resolve_configured_path("klic_199", false));
  }
}
BENCHMARK(BM_ResolveConfiguredPath)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

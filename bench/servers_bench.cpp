// The server store at size: importing 1,000 servers from a server list
// document, and walking a 1,000-folder subtree (recursive server listing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "bench_support.h"
#include "commands/server_commands.h"

namespace {

void BM_Import1000Servers(benchmark::State& state) {
  orvane::Json servers = orvane::Json::array();
  for (int i = 0; i < 1000; ++i) {
    servers.push_back({{"name", "server-" + std::to_string(i)},
                       {"host", "10.0.0." + std::to_string(i % 250)},
                       {"port", 22},
                       {"username", "ops"},
                       {"authType", "password"}});
  }
  std::string document = orvane::Json{{"servers", servers}, {"version", "1.0"}}.dump();
  for (auto _ : state) {
    orvane::bench::BenchProfile bench;  // a fresh profile each time; only the import is timed
    auto start = std::chrono::steady_clock::now();
    auto created = orvane::commands::import_servers(document, std::nullopt, bench.state());
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!created || created->size() != 1000) state.SkipWithError("import failed");
  }
}
BENCHMARK(BM_Import1000Servers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_List1000FolderSubtree(benchmark::State& state) {
  orvane::bench::BenchProfile bench;
  auto folders = bench.profile()->folder_manager;
  // A root with 1,000 folders below it: 10 branches, each a chain of 100.
  auto root = folders->create_folder("root", std::nullopt);
  if (!root) std::abort();
  for (int b = 0; b < 10; ++b) {
    std::string parent = root->id;
    for (int d = 0; d < 100; ++d) {
      auto f = folders->create_folder("f" + std::to_string(b) + "-" + std::to_string(d), parent);
      if (!f) std::abort();
      parent = f->id;
    }
  }
  for (auto _ : state) {
    auto ids = folders->get_servers_in_folder(root->id, true);
    if (!ids) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(ids);
  }
}
BENCHMARK(BM_List1000FolderSubtree)->Unit(benchmark::kMillisecond);

}  // namespace

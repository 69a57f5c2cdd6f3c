// The vault at size: listing a project of 10,000 credentials, each with its
// password and notes sealed, through the command as the page calls it
// (read, open 20,000 fields, write the reply). Prints the time per listing
// and how far the process's peak memory rose during it. Target: under 200 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/command_table.h"
#include "bench_support.h"
#include "core/new_id.h"
#include "vault/vault_field.h"
#include "vault/vault_kinds.h"

namespace {

// The listing check below demands more than 100 bytes of reply per credential, so at this count
// the reply must exceed 1,000,000 bytes.
constexpr int kCredentials = 10000;

// Stores the credentials in one transaction: only the listing is measured.
void fill(orvane::db::Pool& pool, const orvane::crypto::CryptoManager& crypto,
          const std::string& project_id) {
  using orvane::bench::require;
  // One lease holds a single connection for the whole fill, so BEGIN, every insert and COMMIT run
  // on the same connection and form one transaction.
  auto lease = pool.acquire();
  require(lease.has_value(), "connection");
  require((*lease)->execute("BEGIN").has_value(), "begin");
  for (int i = 0; i < kCredentials; ++i) {
    std::string n = std::to_string(i);
    auto password = orvane::vault::encrypt_field(crypto, "password-" + n + "-Xy7!q2Lm");
    auto notes = orvane::vault::encrypt_field(crypto, "rotated monthly; owner team " + n);
    require(password && notes, "sealing");
    // The values follow the INSERT's column order: id, project_id, name, username, password, url,
    // notes.
    orvane::db::Params params{orvane::new_id(), project_id, "credential-" + n,
                              "user" + n,       **password, "https://service-" + n + ".example",
                              **notes};
    require((*lease)
                ->execute("INSERT INTO vault_credentials (id, project_id, name, username, "
                          "password, url, notes) VALUES (?, ?, ?, ?, ?, ?, ?)",
                          params)
                .has_value(),
            "insert");
  }
  require((*lease)->execute("COMMIT").has_value(), "commit");
}

void BM_VaultList10000SealedCredentials(benchmark::State& state) {
  using orvane::bench::require;
  orvane::bench::BenchProfile bench;
  // The profile is unlocked with the bench password before the project is created and its fields
  // are sealed.
  require(orvane::commands::authenticate(
              orvane::SecretString(std::string(orvane::bench::kPassword)), bench.state())
              .has_value(),
          "unlock");
  auto profile = bench.profile();
  auto project = profile->vault->create<orvane::vault::Projects>({"bench", {}, {}, {}});
  require(project.has_value(), "project");
  fill(*profile->db, *profile->crypto, project->id);

  // The command is looked up by name, so the timed call runs the same body the dispatcher runs; if
  // a name repeated, the last match would win.
  const orvane::commands::CommandEntry* entry = nullptr;
  for (const auto& e : orvane::app::command_table()) {
    if (e.name == "list_vault_credentials") entry = &e;
  }
  require(entry != nullptr, "command");

  // Keeps the largest growth seen over all iterations, not the last one.
  double peak_growth_mib = 0;
  for (auto _ : state) {
    // Resetting the mark each iteration makes the difference below cover only this listing's peak
    // above its starting point.
    require(orvane::bench::reset_high_water(), "reset the peak memory figure");
    long before = orvane::bench::high_water_kib();
    orvane::Answer answer;
    orvane::CommandCall call{
        "list_vault_credentials",
        {{"projectId", project->id}},
        bench.app,
        orvane::Resolver([&answer](orvane::Answer a) { answer = std::move(a); })};
    // The answer is checked as soon as the body returns, so only a reply resolved during the call
    // passes.
    entry->body(call);
    require(answer.ok && answer.json.size() > kCredentials * 100u, "listing");
    peak_growth_mib = std::max(
        peak_growth_mib, static_cast<double>(orvane::bench::high_water_kib() - before) / 1024.0);
    benchmark::DoNotOptimize(answer);
  }
  state.counters["peak_growth_MiB"] = peak_growth_mib;
  // This is the peak since the last iteration's reset, fixture memory included.
  state.counters["peak_rss_MiB"] = static_cast<double>(orvane::bench::high_water_kib()) / 1024.0;
}
BENCHMARK(BM_VaultList10000SealedCredentials)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// A fresh sample of the remote machine's load, memory, swap and network use.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/record.h"
#include "insights/insights_collector.h"

namespace orvane::insights {

struct CurrentMetrics {
  double cpu_percent = 0;
  double memory_percent = 0;
  std::uint64_t memory_used = 0;
  std::uint64_t memory_total = 0;
  double swap_percent = 0;
  std::uint64_t swap_used = 0;
  std::uint64_t swap_total = 0;
  std::uint64_t network_in_rate = 0;   // bytes per second received
  std::uint64_t network_out_rate = 0;  // bytes per second sent
};
ORVANE_RECORD(CurrentMetrics, field("cpu_percent", &CurrentMetrics::cpu_percent),
              field("memory_percent", &CurrentMetrics::memory_percent),
              field("memory_used", &CurrentMetrics::memory_used),
              field("memory_total", &CurrentMetrics::memory_total),
              field("swap_percent", &CurrentMetrics::swap_percent),
              field("swap_used", &CurrentMetrics::swap_used),
              field("swap_total", &CurrentMetrics::swap_total),
              field("network_in_rate", &CurrentMetrics::network_in_rate),
              field("network_out_rate", &CurrentMetrics::network_out_rate))

struct UsedOfTotal {
  std::uint64_t used = 0;
  std::uint64_t total = 0;
  double percent = 0;
};

// Figures outside their range (a load that is not 0 to 100, a count beyond
// what a JSON number holds exactly, more used than there is) read as their
// defaults.
double parse_cpu_percent(std::string_view text);
// "used total" in bytes.
UsedOfTotal parse_used_of_total(std::string_view text);
// "received sent" per interface line, summed.
CounterSample parse_counters(std::string_view text, std::chrono::steady_clock::time_point at);
// Bytes per second between two readings; 0 without an earlier one, when no
// time passed, or when a counter went back (a reboot, an interface gone).
std::pair<std::uint64_t, std::uint64_t> counter_rates(const std::optional<CounterSample>& before,
                                                      const CounterSample& now);

// Runs the commands one after another; a failed run gives zero figures.
// `previous` gets this sample's counters and gives the last ones.
CurrentMetrics read_metrics(
    const CommandRunner& run,
    const std::function<std::optional<CounterSample>(CounterSample)>& previous);

}  // namespace orvane::insights

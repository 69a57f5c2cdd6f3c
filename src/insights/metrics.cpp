#include "insights/metrics.h"

#include <future>
#include <string>

#include "insights/text_fields.h"

namespace orvane::insights {

namespace {

// The largest count a JSON number (a double in the page) holds exactly.
constexpr std::uint64_t kMaxCount = (std::uint64_t{1} << 53) - 1;

std::optional<std::uint64_t> count(std::string_view text) {
  auto value = number<std::uint64_t>(text);
  if (value && *value > kMaxCount) return std::nullopt;
  return value;
}

}  // namespace

double parse_cpu_percent(std::string_view text) {
  auto value = number<double>(trim(text)).value_or(0);
  return value >= 0 && value <= 100 ? value : 0;  // false for NaN too
}

UsedOfTotal parse_used_of_total(std::string_view text) {
  auto f = fields(text);
  if (f.size() < 2) return {};
  UsedOfTotal out;
  out.total = count(f[1]).value_or(1);
  out.used = count(f[0]).value_or(0);
  if (out.used > out.total) out.used = 0;
  out.percent =
      out.total == 0 ? 0 : static_cast<double>(out.used) / static_cast<double>(out.total) * 100.0;
  return out;
}

CounterSample parse_counters(std::string_view text, std::chrono::steady_clock::time_point at) {
  CounterSample sample{0, 0, at};
  for (auto line : lines(text)) {
    auto f = fields(line);
    if (f.size() < 2) continue;
    sample.received += number<std::uint64_t>(f[0]).value_or(0);
    sample.sent += number<std::uint64_t>(f[1]).value_or(0);
  }
  return sample;
}

std::pair<std::uint64_t, std::uint64_t> counter_rates(const std::optional<CounterSample>& before,
                                                      const CounterSample& now) {
  if (!before) return {0, 0};
  double seconds = std::chrono::duration<double>(now.at - before->at).count();
  if (seconds <= 0) return {0, 0};
  auto rate = [&](std::uint64_t then, std::uint64_t current) -> std::uint64_t {
    if (current < then) return 0;
    double rate = static_cast<double>(current - then) / seconds;
    return rate <= static_cast<double>(kMaxCount) ? static_cast<std::uint64_t>(rate) : 0;
  };
  return {rate(before->received, now.received), rate(before->sent, now.sent)};
}

CurrentMetrics read_metrics(
    const CommandRunner& run,
    const std::function<std::optional<CounterSample>(CounterSample)>& previous) {
  auto text = [&](const std::string& command, std::string_view fallback) {
    auto out = run(command);
    return out ? std::move(out->text) : std::string(fallback);
  };
  // Every command only reads and has a channel of its own. top waits 150 ms
  // for its processor sample, so the other three run meanwhile, in order, on
  // a second thread: a poll takes about as long as top alone.
  struct Others {
    std::string memory, swap;
    Result<RemoteOutput> counters;
    std::chrono::steady_clock::time_point at;
  };
  auto others = std::async(std::launch::async, [&] {
    auto memory = text("free -b 2>/dev/null | grep Mem | awk '{print $3, $2}'", "0 0");
    auto swap = text("free -b 2>/dev/null | grep Swap | awk '{print $3, $2}'", "0 0");
    auto counters =
        run("cat /proc/net/dev 2>/dev/null | grep -E 'eth0|ens|enp' | awk '{print $2, $10}'");
    return Others{std::move(memory), std::move(swap), std::move(counters),
                  std::chrono::steady_clock::now()};
  });
  CurrentMetrics m;
  m.cpu_percent = parse_cpu_percent(
      text("top -bn1 2>/dev/null | grep 'Cpu(s)' | sed 's/.*, *\\([0-9.]*\\)%* id.*/\\1/' | awk "
           "'{print 100 - $1}'",
           "0.0"));
  Others o = others.get();
  auto memory = parse_used_of_total(o.memory);
  m.memory_used = memory.used;
  m.memory_total = memory.total;
  m.memory_percent = memory.percent;
  auto swap = parse_used_of_total(o.swap);
  m.swap_used = swap.used;
  m.swap_total = swap.total;
  m.swap_percent = swap.percent;
  // A failed run leaves the counters unread, so it gives no rate and is not kept.
  if (o.counters) {
    auto now = parse_counters(o.counters->text, o.at);
    std::tie(m.network_in_rate, m.network_out_rate) = counter_rates(previous(now), now);
  }
  return m;
}

}  // namespace orvane::insights

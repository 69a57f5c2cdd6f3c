/*
 * Fills a SystemInfo by running one shell pipeline per field through the CommandRunner. A failed
 * run leaves its fallback text, while a successful run gives its trimmed, printable output, even
 * if empty. Memory figures are turned from kibibytes into two-decimal GB text. Interface lines
 * produced by an awk script are split into name, address and prefix.
 */
#include "insights/system_info.h"

#include <cstdio>

#include "insights/text_fields.h"

namespace orvane::insights {

std::string kib_as_gb(std::string_view text) {
  // Text that does not parse gives 0, so "0.00 GB". For example, "3145728" divided by 1024 twice
  // is "3.00 GB".
  double gib = static_cast<double>(number<std::uint64_t>(trim(text)).value_or(0)) / 1024.0 / 1024.0;
  char out[64];
  std::snprintf(out, sizeof out, "%.2f GB", gib);
  return out;
}

std::vector<NetworkInterface> parse_interfaces(std::string_view text) {
  std::vector<NetworkInterface> out;
  for (auto line : lines(text)) {
    auto f = fields(line);
    if (f.size() < 2) continue;
    auto slash = f[1].find('/');
    if (slash == std::string_view::npos || f[1].find('/', slash + 1) != std::string_view::npos) {
      continue;
    }
    out.push_back({printable(f[0]), printable(f[1].substr(0, slash)), printable(f[1])});
  }
  return out;
}

SystemInfo read_system_info(const CommandRunner& run) {
  // The trimmed output, or `fallback` when the run failed.
  auto text = [&](const std::string& command, std::string_view fallback) {
    auto out = run(command);
    // Only a failed run uses the fallback; empty output stays empty.
    return out ? printable(trim(out->text)) : std::string(fallback);
  };
  SystemInfo info;
  info.os_version =
      text("cat /etc/os-release 2>/dev/null | grep PRETTY_NAME | cut -d'\"' -f2", "N/A");
  info.cpu_model = text("lscpu 2>/dev/null | grep 'Model name' | cut -d':' -f2 | xargs", "N/A");
  // A count that is not a whole number becomes 0.
  info.cpu_count = number<std::uint32_t>(text("nproc 2>/dev/null", "0")).value_or(0);
  info.total_memory =
      kib_as_gb(text("grep MemTotal /proc/meminfo 2>/dev/null | awk '{print $2}'", "0"));
  info.total_swap =
      kib_as_gb(text("grep SwapTotal /proc/meminfo 2>/dev/null | awk '{print $2}'", "0"));
  info.kernel_name = text("uname -s 2>/dev/null", "N/A");
  info.kernel_release = text("uname -r 2>/dev/null", "N/A");
  info.kernel_version = text("uname -v 2>/dev/null", "N/A");
  info.architecture = text("uname -m 2>/dev/null", "N/A");
  info.hostname = text("hostname 2>/dev/null", "N/A");
  // Only a failed run falls back: a system whose uptime lacks -s prints nothing.
  if (auto since = run("uptime -s 2>/dev/null")) {
    info.uptime = printable(trim(since->text));
  } else {
    // Plain uptime prints the running time instead of a start time.
    info.uptime = text("uptime 2>/dev/null", "N/A");
  }
  info.boot_time = text("who -b 2>/dev/null | awk '{print $3, $4}'", "N/A");
  info.logged_in_user = text("whoami 2>/dev/null", "N/A");
  info.user_group = text("id -gn 2>/dev/null", "N/A");
  // For each "inet" line, awk prints the name taken from the interface line before it (colons
  // removed) and the address.
  auto interfaces =
      run("ip -4 addr show 2>/dev/null | grep -E '^[0-9]+:|inet ' | awk '/^[0-9]+:/ {iface=$2; "
          "gsub(/:/, \"\", iface)} /inet / {print iface, $2}'");
  // A failed run leaves the list empty.
  if (interfaces) info.network_interfaces = parse_interfaces(interfaces->text);
  return info;
}

}  // namespace orvane::insights

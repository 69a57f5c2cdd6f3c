// A one-time description of the remote machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "insights/insights_collector.h"

namespace orvane::insights {

struct NetworkInterface {
  std::string name;
  std::string ip_address;
  std::string cidr;  // the address with its prefix length

  bool operator==(const NetworkInterface&) const = default;
};
ORVANE_RECORD(NetworkInterface, field("name", &NetworkInterface::name),
              field("ip_address", &NetworkInterface::ip_address),
              field("cidr", &NetworkInterface::cidr))

struct SystemInfo {
  std::string os_version;
  std::string cpu_model;
  std::uint32_t cpu_count = 0;
  std::string total_memory;
  std::string total_swap;
  std::string kernel_name;
  std::string kernel_release;
  std::string kernel_version;
  std::string architecture;
  std::string hostname;
  std::string uptime;
  std::string boot_time;
  std::string logged_in_user;
  std::string user_group;
  std::vector<NetworkInterface> network_interfaces;
};
ORVANE_RECORD(SystemInfo, field("os_version", &SystemInfo::os_version),
              field("cpu_model", &SystemInfo::cpu_model),
              field("cpu_count", &SystemInfo::cpu_count),
              field("total_memory", &SystemInfo::total_memory),
              field("total_swap", &SystemInfo::total_swap),
              field("kernel_name", &SystemInfo::kernel_name),
              field("kernel_release", &SystemInfo::kernel_release),
              field("kernel_version", &SystemInfo::kernel_version),
              field("architecture", &SystemInfo::architecture),
              field("hostname", &SystemInfo::hostname), field("uptime", &SystemInfo::uptime),
              field("boot_time", &SystemInfo::boot_time),
              field("logged_in_user", &SystemInfo::logged_in_user),
              field("user_group", &SystemInfo::user_group),
              field("network_interfaces", &SystemInfo::network_interfaces))

// A count of kibibytes as gibibytes with two decimals: "3.00 GB".
std::string kib_as_gb(std::string_view text);
// Lines of "name address/prefix"; any other line is passed over.
std::vector<NetworkInterface> parse_interfaces(std::string_view text);

// Runs the commands one after another; a failed run leaves its default.
SystemInfo read_system_info(const CommandRunner& run);

}  // namespace orvane::insights

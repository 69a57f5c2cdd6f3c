// The remote machine's systemd services, and actions on one of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "insights/insights_collector.h"

namespace orvane::insights {

struct Service {
  std::string name;
  std::string load_state;
  std::string active_state;
  std::string sub_state;
  std::string description;

  bool operator==(const Service&) const = default;
};
ORVANE_RECORD(Service, field("name", &Service::name), field("load_state", &Service::load_state),
              field("active_state", &Service::active_state),
              field("sub_state", &Service::sub_state), field("description", &Service::description))

// What the page may ask of a service.
using ServiceAction =
    SetText<TextSet<"ServiceAction", "start", "stop", "restart", "reload", "enable", "disable">>;

// The unit lines of systemctl's plain listing: the header and the legend
// after the table's blank line are not services.
std::vector<Service> parse_services(std::string_view text);

// The only texts of the page that reach the remote shell; each fails with
// InvalidInput "Invalid service name" or "Invalid service action".
Result<void> check_service_name(std::string_view name);
Result<void> check_service_action(std::string_view action);

Result<std::vector<Service>> list_services(const CommandRunner& run);
// A refusal (by sudo, or systemctl's own) fails with the text it printed.
Result<void> execute_service_action(const CommandRunner& run, const std::string& action,
                                    const std::string& service_name);

}  // namespace orvane::insights

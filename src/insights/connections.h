// The remote machine's TCP and UDP sockets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "insights/insights_collector.h"

namespace orvane::insights {

struct NetworkConnection {
  std::string protocol;
  std::string local_address;
  std::string remote_address;
  std::string state;
  std::string process;

  bool operator==(const NetworkConnection&) const = default;
};
ORVANE_RECORD(NetworkConnection, field("protocol", &NetworkConnection::protocol),
              field("local_address", &NetworkConnection::local_address),
              field("remote_address", &NetworkConnection::remote_address),
              field("state", &NetworkConnection::state),
              field("process", &NetworkConnection::process))

// Socket lines read by position; lines of fewer than five fields are passed over.
std::vector<NetworkConnection> parse_connections(std::string_view text);

// A failed run gives an empty list.
std::vector<NetworkConnection> list_connections(const CommandRunner& run);

}  // namespace orvane::insights

// A port forward: a named rule kept for one saved server, to listen on a
// local TCP port and carry every connection to a host and port. Forwards
// live in memory only, in the process's `ForwardStore`, which belongs to no
// profile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.h"

namespace orvane::port_forwarding {

using ForwardStatusText = TextSet<"PortForwardStatus", "stopped", "active", "error">;
// The kinds the page offers. A forward keeps any text it is given: one outside
// the set fails when started ("Unsupported forward type: ...").
using ForwardTypeText = TextSet<"PortForwardType", "local-to-remote", "remote-to-local", "dynamic">;

struct PortForward {
  std::string id;
  std::string name;
  std::string type;  // one of ForwardTypeText, or any text
  std::uint16_t local_port = 0;
  std::string remote_host;
  std::uint16_t remote_port = 0;
  std::string status;  // "stopped", "active" or "error"
  bool auto_start = false;
  bool auto_reconnect = false;
  std::uint64_t bytes_transferred = 0;
  std::optional<std::string> error_message;
  std::string created_at;
  std::string server_id;
};
ORVANE_RECORD(PortForward, field("id", &PortForward::id), field("name", &PortForward::name),
              text_field<ForwardTypeText>("type", &PortForward::type),
              field("localPort", &PortForward::local_port),
              field("remoteHost", &PortForward::remote_host),
              field("remotePort", &PortForward::remote_port),
              text_field<ForwardStatusText>("status", &PortForward::status),
              field("autoStart", &PortForward::auto_start),
              field("autoReconnect", &PortForward::auto_reconnect),
              field("bytesTransferred", &PortForward::bytes_transferred),
              field("errorMessage", &PortForward::error_message),
              field("createdAt", &PortForward::created_at),
              field("serverId", &PortForward::server_id))

struct PortForwardInput {
  std::string name;
  std::string type;
  std::uint16_t local_port = 0;
  std::string remote_host;
  std::uint16_t remote_port = 0;
  bool auto_start = false;
  bool auto_reconnect = false;
};
ORVANE_RECORD(PortForwardInput, field("name", &PortForwardInput::name),
              text_field<ForwardTypeText>("type", &PortForwardInput::type),
              field("localPort", &PortForwardInput::local_port),
              field("remoteHost", &PortForwardInput::remote_host),
              field("remotePort", &PortForwardInput::remote_port),
              field("autoStart", &PortForwardInput::auto_start),
              field("autoReconnect", &PortForwardInput::auto_reconnect))

}  // namespace orvane::port_forwarding

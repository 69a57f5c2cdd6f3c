#include "port_forward/tunnel.h"

#include "core/app_error.h"
#include "core/log.h"
#include "core/task_pool.h"
#include "ssh_client/ssh_connection.h"
#include "ssh_client/ssh_manager.h"

namespace orvane::port_forwarding {

using console::Symbol;

namespace {
constexpr console::Tag kTunnel{"SSH Tunnel", console::Stream::Out};
}  // namespace

Expected<std::unique_ptr<AcceptLoop>, std::string> run_local_tunnel(
    TunnelTarget target, std::shared_ptr<SSHManager> sessions) {
  std::string address = "127.0.0.1:" + std::to_string(target.local_port);
  auto listener = bind_listener("127.0.0.1", target.local_port);
  if (!listener) return fail("Failed to bind to " + address + ": " + listener.error());
  console::line(kTunnel, Symbol::Ok, "Listening on " + address);
  console::line(
      kTunnel, Symbol::Relay,
      "Forwarding through SSH to " + target.remote_host + ":" + std::to_string(target.remote_port));
  // Opening a channel waits for the server: each connection on a task thread of its own.
  auto shared_target = std::make_shared<const TunnelTarget>(std::move(target));
  return AcceptLoop::start(
      std::move(*listener), kTunnel, [shared_target, sessions](UniqueFd client) {
        auto owned = std::make_shared<UniqueFd>(std::move(client));
        bool started = TaskPool::commands().spawn([shared_target, sessions, owned] {
          tunnel_connection(std::move(*owned), *shared_target, *sessions);
        });
        // Out of threads: this connection closes, the tunnel goes on.
        if (!started) {
          console::line(kTunnel, Symbol::Error,
                        "Failed to handle connection: no thread could be started");
        }
      });
}

void tunnel_connection(UniqueFd client, const TunnelTarget& target, SSHManager& sessions) {
  // The connection is copied out of the session map: no lock of the map is
  // held while the server answers the channel opening, which has its time limit.
  std::shared_ptr<ssh::Connection> connection;
  if (auto session = sessions.session(target.session_id)) connection = (*session)->handle;
  Expected<std::shared_ptr<ssh::Channel>, AppError> channel =
      fail(AppError::not_found("SSH session not found: " + target.session_id));
  if (connection) {
    auto opened = connection->open_direct_tcpip(target.remote_host, target.remote_port, "127.0.0.1",
                                                target.local_port);
    if (opened) {
      channel = std::move(*opened);
    } else {
      channel = fail(AppError::ssh("Failed to open channel: " + opened.error()));
    }
  }
  if (!channel) {
    console::line(kTunnel, Symbol::Error,
                  "Failed to open SSH channel: " + channel.error().to_string());
    return;  // the accepted connection closes
  }
  console::line(
      kTunnel, Symbol::Ok,
      "SSH channel opened to " + target.remote_host + ":" + std::to_string(target.remote_port));
  auto result = (*channel)->bridge(std::move(client)).get();
  if (result.error) {
    console::line(kTunnel, Symbol::Error, "Transfer error: " + *result.error);
  } else {
    console::line(kTunnel, Symbol::Connect,
                  "Connection closed. Transferred: " + std::to_string(result.from_socket) +
                      " bytes from client, " + std::to_string(result.from_channel) +
                      " bytes from server");
  }
}

}  // namespace orvane::port_forwarding

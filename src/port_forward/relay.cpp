/*
 * Listens on every IPv4 interface at the local port and hands each accepted connection to a pool
 * task. The task connects to the target host and port, copies bytes both ways and prints the
 * outcome under the relay's tag. The name look-up tries the resolved addresses in order and
 * reports the last error text when none of them connects.
 */
#include "port_forward/relay.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "core/app_error.h"
#include "core/log.h"
#include "core/task_pool.h"
#include "port_forward/socket_copy.h"

namespace orvane::port_forwarding {

using console::Symbol;

namespace {

constexpr console::Tag kRelay{"Remote→Local", console::Stream::Out};

// Lets a unique_ptr free the getaddrinfo list on every return after a successful look-up.
struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};

// Tries each address the target resolves to until one connection succeeds.
Expected<UniqueFd, std::string> connect_to(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  // Either IPv4 or IPv6 results may come back; SOCK_STREAM keeps the list to stream sockets.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The port goes in as a decimal service string, for example 8080 as "8080".
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    return fail("failed to lookup address information: " + std::string(::gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> owner(found);
  // Kept only when the list yields no address at all; otherwise each failed attempt overwrites it,
  // so the last failure is the one reported.
  std::string last = "could not resolve to any address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      last = IoError::from_errno(errno).display();
      continue;
    }
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) return fd;
    last = IoError::from_errno(errno).display();
  }
  return fail(std::move(last));
}

}  // namespace

Expected<std::unique_ptr<AcceptLoop>, std::string> run_remote_relay(std::string remote_host,
                                                                    std::uint16_t remote_port,
                                                                    std::uint16_t local_port) {
  std::string address = "0.0.0.0:" + std::to_string(local_port);
  auto listener = bind_listener("0.0.0.0", local_port);
  if (!listener) {
    return fail("Failed to bind to " + address + ": " + listener.error() +
                ". Note: Remote-to-local forwarding requires the remote server to accept "
                "connections on this port.");
  }
  console::line(kRelay, Symbol::Ok, "Listening on " + address + " (accessible from remote)");
  console::line(kRelay, Symbol::Relay,
                "Forwarding to local " + remote_host + ":" + std::to_string(remote_port));
  console::line(kRelay, Symbol::Warning,
                "Note: This binds to 0.0.0.0, making it accessible from the network");
  return AcceptLoop::start(
      std::move(*listener), kRelay, [host = std::move(remote_host), remote_port](UniqueFd client) {
        // The move-only descriptor goes into a shared_ptr so the task's lambda can capture it by
        // copy; the task moves it back out when it runs.
        auto owned = std::make_shared<UniqueFd>(std::move(client));
        TaskPool::commands().spawn(
            [host, remote_port, owned] { relay_connection(std::move(*owned), host, remote_port); });
      });
}

void relay_connection(UniqueFd client, const std::string& remote_host, std::uint16_t remote_port) {
  std::string target = remote_host + ":" + std::to_string(remote_port);
  auto onward = connect_to(remote_host, remote_port);
  if (!onward) {
    console::line(kRelay, Symbol::Error,
                  "Failed to connect to local " + target + ": " + onward.error());
    return;
  }
  console::line(kRelay, Symbol::Ok, "Connected to local " + target);
  // The accepted client is side a and the onward socket is side b, so a_to_b counts bytes from the
  // remote side and b_to_a counts bytes from the local target.
  auto result = copy_both_ways(client.get(), onward->get());
  if (result.error) {
    console::line(kRelay, Symbol::Error, "Transfer error: " + *result.error);
  } else {
    console::line(kRelay, Symbol::Connect,
                  "Connection closed. Transferred: " + std::to_string(result.a_to_b) +
                      " bytes from remote, " + std::to_string(result.b_to_a) + " bytes from local");
  }
}

}  // namespace orvane::port_forwarding

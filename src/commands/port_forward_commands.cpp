#include "commands/port_forward_commands.h"

#include <algorithm>
#include <memory>

#include "core/log.h"
#include "core/new_id.h"
#include "core/time_text.h"
#include "port_forward/accept_loop.h"
#include "port_forward/relay.h"
#include "port_forward/tunnel.h"
#include "state/profile_member.h"

namespace orvane::commands {

using console::Symbol;
using namespace port_forwarding;

namespace {

constexpr console::Tag kTag{"Port Forward", console::Stream::Out};

PortForward* find_forward(ForwardMap& forwards, const std::string& server_id,
                          const std::string& forward_id) {
  auto entry = forwards.find(server_id);
  if (entry == forwards.end()) return nullptr;
  auto it = std::find_if(entry->second.begin(), entry->second.end(),
                         [&](const PortForward& f) { return f.id == forward_id; });
  return it == entry->second.end() ? nullptr : &*it;
}

// Removes and cancels the forward's accept loop; false when it had none.
Expected<bool, std::string> cancel_loop(const std::string& forward_id) {
  std::unique_ptr<AcceptLoop> loop;
  {
    auto tasks = ORVANE_TRY(task_registry().lock());
    auto it = tasks->find(forward_id);
    if (it == tasks->end()) return false;
    loop = std::move(it->second);
    tasks->erase(it);
  }
  loop->cancel();
  return true;
}

// What the start copied from the record before releasing the registry.
struct StartCopy {
  std::string name;
  std::string type;
  std::string remote_host;
  std::uint16_t local_port;
  std::uint16_t remote_port;
};

// Opens the listener and its accept loop for the copied type.
Expected<std::unique_ptr<AcceptLoop>, std::string> open_forward(
    const StartCopy& copy, const std::string& session_id,
    const std::shared_ptr<SSHManager>& sessions) {
  if (copy.type == "local-to-remote") {
    return run_local_tunnel({session_id, copy.remote_host, copy.remote_port, copy.local_port},
                            sessions);
  }
  if (copy.type == "remote-to-local") {
    return run_remote_relay(copy.remote_host, copy.remote_port, copy.local_port);
  }
  return fail("Unsupported forward type: " + copy.type);
}

// Records the failed start on the forward and answers its text.
Expected<void, std::string> start_failed(const std::string& server_id,
                                         const std::string& forward_id, std::string text) {
  auto forwards = ORVANE_TRY(forward_registry().lock());
  if (auto* forward = find_forward(*forwards, server_id, forward_id)) {
    forward->status = "error";
    forward->error_message = text;
  }
  console::line(kTag, Symbol::Error, "Failed to start: " + text);
  return fail(std::move(text));
}

}  // namespace

Expected<std::vector<PortForward>, std::string> port_forward_list(std::string server_id) {
  auto forwards = ORVANE_TRY(forward_registry().lock());
  auto it = forwards->find(server_id);
  if (it == forwards->end()) return std::vector<PortForward>{};
  return it->second;
}

Expected<PortForward, std::string> port_forward_create(std::string, std::string server_id,
                                                       PortForwardInput input) {
  PortForward forward{
      new_id(),          input.name,    input.type,       input.local_port,     input.remote_host,
      input.remote_port, "stopped",     input.auto_start, input.auto_reconnect, 0,
      std::nullopt,      now_rfc3339(), server_id};
  auto forwards = ORVANE_TRY(forward_registry().lock());
  (*forwards)[server_id].push_back(forward);
  return forward;
}

Expected<void, std::string> port_forward_update(std::string server_id, std::string forward_id,
                                                PortForwardInput input) {
  auto forwards = ORVANE_TRY(forward_registry().lock());
  auto* forward = find_forward(*forwards, server_id, forward_id);
  if (!forward) return fail(std::string("Port forward not found"));
  // A running forward keeps the settings it was started with.
  forward->name = std::move(input.name);
  forward->type = std::move(input.type);
  forward->local_port = input.local_port;
  forward->remote_host = std::move(input.remote_host);
  forward->remote_port = input.remote_port;
  forward->auto_start = input.auto_start;
  forward->auto_reconnect = input.auto_reconnect;
  return {};
}

Expected<void, std::string> port_forward_start(AppState& state, std::string session_id,
                                               std::string server_id, std::string forward_id) {
  console::line(kTag, Symbol::Launch, "Starting forward: " + forward_id);
  StartCopy copy;
  {
    auto forwards = ORVANE_TRY(forward_registry().lock());
    auto entry = forwards->find(server_id);
    if (entry == forwards->end()) return fail(std::string("Server not found"));
    auto* forward = find_forward(*forwards, server_id, forward_id);
    if (!forward) return fail(std::string("Port forward not found"));
    if (forward->status == "active") return fail(std::string("Port forward is already active"));
    if (forward->type == "dynamic") {
      return fail(std::string(
          "Dynamic (SOCKS) forwarding is not yet supported. Coming in a future update!"));
    }
    copy = {forward->name, forward->type, forward->remote_host, forward->local_port,
            forward->remote_port};
  }
  // No registry lock is held while the profile is taken and the listener opens.
  std::shared_ptr<SSHManager> sessions;
  if (copy.type == "local-to-remote") {
    auto member = profile_member<SSHManager>(state);
    if (!member) return fail(member.error().to_string());
    sessions = std::move(*member);
  }
  auto opened = open_forward(copy, session_id, sessions);
  if (!opened) return start_failed(server_id, forward_id, std::move(opened).error());
  std::unique_ptr<AcceptLoop> loop = std::move(*opened);

  // Registration and the status change happen under both locks (forward
  // registry first, as stop and delete take them), so a stop or delete that
  // came meanwhile is ordered wholly before or after it.
  std::unique_ptr<AcceptLoop> replaced;
  {
    auto forwards = forward_registry().lock();
    if (!forwards) {
      loop->cancel();
      return fail(std::move(forwards).error());
    }
    auto tasks = task_registry().lock();
    if (!tasks) {
      loop->cancel();
      auto* forward = find_forward(**forwards, server_id, forward_id);
      if (forward) {
        forward->status = "error";
        forward->error_message = tasks.error();
      }
      console::line(kTag, Symbol::Error, "Failed to start: " + tasks.error());
      return fail(std::move(tasks).error());
    }
    auto* forward = find_forward(**forwards, server_id, forward_id);
    if (forward) {
      forward->status = "active";
      forward->error_message.reset();
      auto& slot = (**tasks)[forward_id];
      replaced = std::move(slot);
      slot = std::move(loop);
    } else {
      // Deleted while it started: nothing could ever stop this listener.
      replaced = std::move(loop);
    }
  }
  // A loop that nothing refers to any more would keep its port for good.
  if (replaced) replaced->cancel();
  console::line(kTag, Symbol::Ok, "Successfully started: " + copy.name);
  return {};
}

Expected<void, std::string> port_forward_stop(std::string server_id, std::string forward_id) {
  console::line(kTag, Symbol::Stop, "Stopping forward: " + forward_id);
  auto forwards = ORVANE_TRY(forward_registry().lock());
  auto* forward = find_forward(*forwards, server_id, forward_id);
  if (!forward) return fail(std::string("Port forward not found"));
  if (ORVANE_TRY(cancel_loop(forward_id))) console::line(kTag, Symbol::Ok, "Task aborted");
  forward->status = "stopped";
  forward->error_message.reset();
  console::line(kTag, Symbol::Ok, "Successfully stopped: " + forward->name);
  return {};
}

Expected<void, std::string> port_forward_delete(std::string server_id, std::string forward_id) {
  console::line(kTag, Symbol::Delete, "Deleting forward: " + forward_id);
  auto forwards = ORVANE_TRY(forward_registry().lock());
  auto entry = forwards->find(server_id);
  if (entry == forwards->end()) return fail(std::string("Port forward not found"));
  auto* forward = find_forward(*forwards, server_id, forward_id);
  if (forward && forward->status == "active" && ORVANE_TRY(cancel_loop(forward_id))) {
    console::line(kTag, Symbol::Ok, "Task aborted before deletion");
  }
  std::erase_if(entry->second, [&](const PortForward& f) { return f.id == forward_id; });
  console::line(kTag, Symbol::Ok, "Successfully deleted");
  return {};
}

}  // namespace orvane::commands

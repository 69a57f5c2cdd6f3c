/*
 * Keeps each server's port forwards together with the accept loop each one runs. Start, stop and
 * remove take the forward's turn mutex first. They then take the map's lock only in short blocks
 * to read or change the entry, and they open or cancel loops outside it, since a cancel joins a
 * thread. Opening goes through an Opener; the one from open_by_type picks an SSH tunnel or a relay
 * on the store's hub by the record's type. A record reads "active" once its loop is stored,
 * "stopped" after stop or shut_down, and "error" after a failed open or a loop that ended by
 * itself.
 */
#include "port_forwarding/forward_store.h"

#include <algorithm>

#include "core/control_text.h"
#include "core/log.h"
#include "core/new_id.h"
#include "core/time_text.h"
#include "port_forwarding/relay.h"
#include "port_forwarding/relay_hub.h"
#include "port_forwarding/tunnel.h"

namespace orvane::port_forwarding {

using console::Symbol;

namespace {

constexpr console::Tag kTag{"Port Forward", console::Stream::Out};
constexpr const char* kNotFound = "Port forward not found";

// Checks only the local port and the host's characters; the remote port and the type are not
// checked here.
Result<void> check_input(const PortForwardInput& input) {
  // Port 0 would listen on a port of the system's choosing that the record never shows.
  if (input.local_port == 0) return fail(AppError::text("Local port must be between 1 and 65535"));
  // The target reaches the SSH library and the resolver as a C string: a NUL
  // would end it early and send the connections elsewhere.
  if (has_control_character(input.remote_host)) {
    return fail(AppError::text("Remote host contains control characters"));
  }
  return {};
}

OpenResult recorded(Result<std::unique_ptr<AcceptLoop>> opened) {
  if (!opened) return fail(OpenFailure{opened.error().to_string()});
  return std::move(*opened);
}

}  // namespace

ForwardStore::~ForwardStore() {
  shut_down();
}

Opener ForwardStore::open_by_type(std::string session_id,
                                  std::function<Result<ssh_wire::SessionConnection>()> sessions) {
  // Captures `this` and its own copies of the session id and the session source, and reads the
  // type and target from the settings passed in on each call.
  return [this, session_id = std::move(session_id),
          sessions = std::move(sessions)](const PortForward& f) -> OpenResult {
    if (f.type == "local-to-remote") {
      auto map = sessions();
      // A session that cannot be had is not recorded, so the forward keeps its previous status.
      if (!map) return fail(OpenFailure{map.error().to_string(), false});
      return recorded(
          run_local_tunnel({session_id, f.remote_host, f.remote_port, f.local_port}, *map));
    }
    if (f.type == "remote-to-local") {
      auto hub = relay_hub();
      if (!hub) {
        return fail(OpenFailure{"Failed to start the relays' loop: " + hub.error().to_string()});
      }
      return recorded(
          run_remote_relay(std::move(*hub), f.remote_host, f.remote_port, f.local_port));
    }
    return fail(OpenFailure{"Unsupported forward type: " + f.type});
  };
}

Result<std::shared_ptr<RelayHub>> ForwardStore::relay_hub() {
  // Held across the start, so two relays starting at once get one hub between them.
  std::lock_guard lock(hub_mutex_);
  if (!hub_) hub_ = ORVANE_TRY(RelayHub::start());
  return hub_;
}

void ForwardStore::shut_down() {
  std::vector<std::unique_ptr<AcceptLoop>> loops;
  // If the map's lock fails, no loop is moved out, but the hub is still released below.
  if (auto servers = servers_.lock()) {
    for (auto& [server_id, forwards] : **servers) {
      for (Entry& e : forwards) {
        if (!e.loop) continue;
        loops.push_back(std::move(e.loop));
        e.record.status = "stopped";
      }
    }
  }
  // Outside the map's lock: a cancel joins the loop's thread.
  for (auto& loop : loops) loop->cancel();
  std::lock_guard lock(hub_mutex_);
  hub_.reset();
}

// A linear scan; the pointer is valid only while the caller holds the map's lock, since a
// push_back or erase can move entries.
ForwardStore::Entry* ForwardStore::find(ServerMap& servers, const std::string& server_id,
                                        const std::string& forward_id) {
  auto entry = servers.find(server_id);
  if (entry == servers.end()) return nullptr;
  auto it = std::find_if(entry->second.begin(), entry->second.end(),
                         [&](const Entry& e) { return e.record.id == forward_id; });
  return it == entry->second.end() ? nullptr : &*it;
}

// An unknown server gives `missing` and an unknown forward gives kNotFound. The mutex comes back
// by shared_ptr, so it outlives an entry erased meanwhile.
Result<std::shared_ptr<std::mutex>> ForwardStore::turn_of(const std::string& server_id,
                                                          const std::string& forward_id,
                                                          const char* missing) {
  auto servers = ORVANE_TRY(servers_.lock());
  if (!servers->contains(server_id)) return fail(AppError::text(missing));
  Entry* e = find(*servers, server_id, forward_id);
  if (!e) return fail(AppError::text(kNotFound));
  return e->turn;
}

Result<std::vector<PortForward>> ForwardStore::list(const std::string& server_id) {
  auto servers = ORVANE_TRY(servers_.lock());
  std::vector<PortForward> out;
  auto entry = servers->find(server_id);
  if (entry == servers->end()) return out;
  for (const Entry& e : entry->second) {
    out.push_back(e.record);
    // The status is overridden only in the copy, so the stored record keeps "active" until a start
    // or stop looks at it.
    if (auto end = e.loop ? e.loop->ended() : std::nullopt) {
      out.back().status = "error";
      out.back().error_message = std::move(end);
    }
  }
  return out;
}

Result<PortForward> ForwardStore::create(const std::string& server_id,
                                         const PortForwardInput& input) {
  ORVANE_TRY(check_input(input));
  // A new record starts "stopped" with no loop, a fresh id and the creation time in RFC 3339 text.
  PortForward forward{
      new_id(),          input.name,    input.type,       input.local_port,     input.remote_host,
      input.remote_port, "stopped",     input.auto_start, input.auto_reconnect, 0,
      std::nullopt,      now_rfc3339(), server_id};
  auto servers = ORVANE_TRY(servers_.lock());
  (*servers)[server_id].push_back(Entry{forward, nullptr});
  return forward;
}

Result<void> ForwardStore::update(const std::string& server_id, const std::string& forward_id,
                                  const PortForwardInput& input) {
  // Takes no turn, so it can run while the forward starts; start reads the record once, under the
  // map's lock.
  auto servers = ORVANE_TRY(servers_.lock());
  Entry* e = find(*servers, server_id, forward_id);
  if (!e) return fail(AppError::text(kNotFound));
  ORVANE_TRY(check_input(input));
  PortForward& f = e->record;
  f.name = input.name;
  f.type = input.type;
  f.local_port = input.local_port;
  f.remote_host = input.remote_host;
  f.remote_port = input.remote_port;
  f.auto_start = input.auto_start;
  f.auto_reconnect = input.auto_reconnect;
  return {};
}

Result<void> ForwardStore::start(const std::string& server_id, const std::string& forward_id,
                                 const Opener& open) {
  console::line(kTag, Symbol::Launch, "Starting forward: " + forward_id);
  auto turn = ORVANE_TRY(turn_of(server_id, forward_id, "Server not found"));
  std::lock_guard in_turn(*turn);

  PortForward settings;
  std::unique_ptr<AcceptLoop> ended;
  {
    auto servers = ORVANE_TRY(servers_.lock());
    Entry* e = find(*servers, server_id, forward_id);
    if (!e) return fail(AppError::text(kNotFound));  // deleted before this start's turn
    if (e->loop) {
      auto end = e->loop->ended();
      if (!end) return fail(AppError::text("Port forward is already active"));
      // Its loop ended by itself: the record says so, and a start may open it again.
      ended = std::move(e->loop);
      e->record.status = "error";
      e->record.error_message = std::move(end);
    }
    if (e->record.type == "dynamic") {
      return fail(AppError::text(
          std::string("Dynamic (SOCKS) forwarding is not yet supported. Coming in a future "
                      "update!")));
    }
    // A copy, so the open sees the settings as they are now, whatever update does meanwhile.
    settings = e->record;
  }
  if (ended) ended->cancel();

  // No lock of the map is held while the profile is taken and the listener opens.
  OpenResult opened = open(settings);
  if (!opened) {
    OpenFailure failure = std::move(opened).error();
    // An unrecorded failure leaves the record as it is, which may be the "error" set above for an
    // ended loop.
    if (!failure.recorded) return fail(AppError::text(std::move(failure.text)));
    auto servers = ORVANE_TRY(servers_.lock());
    if (Entry* e = find(*servers, server_id, forward_id)) {
      e->record.status = "error";
      e->record.error_message = failure.text;
    }
    console::line(kTag, Symbol::Error, "Failed to start: " + failure.text);
    return fail(AppError::text(std::move(failure.text)));
  }
  std::unique_ptr<AcceptLoop> loop = std::move(*opened);
  {
    // If the lock fails, `e` stays null and the loop stays here, to be cancelled below.
    auto servers = servers_.lock();
    // Delete waits for this turn, so the record is still there.
    Entry* e = servers ? find(**servers, server_id, forward_id) : nullptr;
    if (e) {
      e->record.status = "active";
      e->record.error_message.reset();
      // Moving it empties `loop`, so the block below runs only when no entry took the loop.
      e->loop = std::move(loop);
    }
  }
  if (loop) {
    // Nothing could ever stop a loop the store does not hold.
    loop->cancel();
    auto servers = ORVANE_TRY(servers_.lock());
    return fail(AppError::text(kNotFound));
  }
  console::line(kTag, Symbol::Ok, "Successfully started: " + settings.name);
  return {};
}

Result<void> ForwardStore::stop(const std::string& server_id, const std::string& forward_id) {
  console::line(kTag, Symbol::Stop, "Stopping forward: " + forward_id);
  auto turn = ORVANE_TRY(turn_of(server_id, forward_id, kNotFound));
  std::lock_guard in_turn(*turn);
  std::unique_ptr<AcceptLoop> loop;
  std::string name;
  {
    auto servers = ORVANE_TRY(servers_.lock());
    Entry* e = find(*servers, server_id, forward_id);
    if (!e) return fail(AppError::text(kNotFound));
    // Taken even when empty, so a forward that was already stopped or had failed is reset to
    // "stopped" with no message.
    loop = std::move(e->loop);
    e->record.status = "stopped";
    e->record.error_message.reset();
    name = e->record.name;
  }
  if (loop) {
    loop->cancel();
    console::line(kTag, Symbol::Ok, "Task aborted");
  }
  console::line(kTag, Symbol::Ok, "Successfully stopped: " + name);
  return {};
}

Result<void> ForwardStore::remove(const std::string& server_id, const std::string& forward_id) {
  console::line(kTag, Symbol::Delete, "Deleting forward: " + forward_id);
  std::shared_ptr<std::mutex> turn;
  {
    auto servers = ORVANE_TRY(servers_.lock());
    if (!servers->contains(server_id)) return fail(AppError::text(kNotFound));
    // The turn is fetched under the map's lock but taken only after that lock is released, keeping
    // turn before map.
    if (Entry* e = find(*servers, server_id, forward_id)) turn = e->turn;
  }
  std::unique_lock<std::mutex> in_turn;
  // With no such forward there is no turn to take; the erase below removes nothing and remove
  // still succeeds.
  if (turn) in_turn = std::unique_lock(*turn);
  std::unique_ptr<AcceptLoop> loop;
  {
    auto servers = ORVANE_TRY(servers_.lock());
    // The server was seen above and server ids are never removed from the map, so this finds its
    // existing vector.
    auto& forwards = (*servers)[server_id];
    for (Entry& e : forwards) {
      // Moved out before the erase, so destroying the entry under the lock does not cancel and
      // join the loop there.
      if (e.record.id == forward_id && e.loop) loop = std::move(e.loop);
    }
    std::erase_if(forwards, [&](const Entry& e) { return e.record.id == forward_id; });
  }
  if (loop) {
    loop->cancel();
    console::line(kTag, Symbol::Ok, "Task aborted before deletion");
  }
  console::line(kTag, Symbol::Ok, "Successfully deleted");
  return {};
}

}  // namespace orvane::port_forwarding

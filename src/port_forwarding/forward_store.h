// Every port forward of the application and the listener each one runs, in
// one owner, so a record's status and its listener cannot disagree. The
// application's state holds it; it belongs to no profile. It also owns the
// relays' hub, whose threads end with the last relay once it let go.
//
// Locks: the store's map (a `Guarded`, damaged for good by a failure inside
// it) is held only for short stretches with no wait inside. Each forward
// also has a turn that its start, stop and delete hold from their first
// look at the record to their last, so they run one after another; the
// listener is opened and cancelled inside the turn, outside the map's lock.
// A turn is always taken before the map's lock, never inside it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app_error.h"
#include "port_forwarding/accept_loop.h"
#include "port_forwarding/guarded.h"
#include "port_forwarding/port_forward.h"
#include "port_forwarding/tunnel.h"

namespace orvane::port_forwarding {

// Why a start opened nothing. `recorded` failures become the forward's
// status "error" and its message; the others leave the record as it was.
struct OpenFailure {
  std::string text;
  bool recorded = true;
};
using OpenResult = Expected<std::unique_ptr<AcceptLoop>, OpenFailure>;
// Opens the listener and accept loop for a forward's settings.
using Opener = std::function<OpenResult(const PortForward& settings)>;

class RelayHub;

class ForwardStore {
 public:
  ForwardStore() = default;
  // Cancels what still runs (`shut_down`).
  ~ForwardStore();
  ForwardStore(const ForwardStore&) = delete;
  ForwardStore& operator=(const ForwardStore&) = delete;

  // Opens what the forward's type asks for: a tunnel through session
  // `session_id` of the sessions `sessions` hands out (its failure is not
  // recorded), or a relay on this store's hub; any other type is
  // "Unsupported forward type: {}". The store outlives the opener.
  Opener open_by_type(std::string session_id,
                      std::function<Result<ssh_wire::SessionConnection>()> sessions);

  // A server's forwards in creation order; a loop that ended by itself
  // shows as "error" with its reason.
  Result<std::vector<PortForward>> list(const std::string& server_id);
  Result<PortForward> create(const std::string& server_id, const PortForwardInput& input);
  // A running forward keeps the settings it was started with.
  Result<void> update(const std::string& server_id, const std::string& forward_id,
                      const PortForwardInput& input);
  Result<void> start(const std::string& server_id, const std::string& forward_id,
                     const Opener& open);
  Result<void> stop(const std::string& server_id, const std::string& forward_id);
  // Succeeds also when a known server has no such forward.
  Result<void> remove(const std::string& server_id, const std::string& forward_id);
  // The application's end: cancels and joins every running forward and lets
  // go of the relays' hub, whose threads are joined with its last relay.
  // Forwards started afterwards are the caller's to stop.
  void shut_down();

 private:
  struct Entry {
    PortForward record;  // status "active" exactly while `loop` is set
    std::unique_ptr<AcceptLoop> loop;
    std::shared_ptr<std::mutex> turn = std::make_shared<std::mutex>();
  };
  // Server id → its forwards in creation order; an id keeps its entry,
  // possibly empty, once it has one.
  using ServerMap = std::unordered_map<std::string, std::vector<Entry>>;

  static Entry* find(ServerMap& servers, const std::string& server_id,
                     const std::string& forward_id);
  // The forward's turn; `missing` when the server or the forward is unknown.
  Result<std::shared_ptr<std::mutex>> turn_of(const std::string& server_id,
                                              const std::string& forward_id, const char* missing);

  // The relays' hub, started on first use; one that could not start is
  // tried again on the next relay's start.
  Result<std::shared_ptr<RelayHub>> relay_hub();

  Guarded<ServerMap> servers_;
  std::mutex hub_mutex_;  // guards `hub_`; held while the hub starts
  std::shared_ptr<RelayHub> hub_;
};

}  // namespace orvane::port_forwarding

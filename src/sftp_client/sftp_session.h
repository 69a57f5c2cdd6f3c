// An SFTP (protocol version 3) client on one channel of an SSH connection.
// Requests are pipelined: a transfer keeps many reads or writes in flight,
// so it runs near the link's speed, and it never stalls the connection's
// other channels. One operation at a time uses a session (its owner locks
// it); that operation's thread reads the replies itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/byte_queue.h"
#include "core/expected.h"

namespace orvane::ssh_wire {
class Channel;
class Connection;
enum class SessionHold;
}  // namespace orvane::ssh_wire

namespace orvane::sftp_client {

struct Error {
  std::uint32_t code = 4;  // a status code, or 4 (failure) for protocol trouble
  std::string message;
};

struct Attributes {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> uid, gid;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> atime, mtime;

  bool is_directory() const { return permissions && (*permissions & 0170000) == 0040000; }
  bool is_symlink() const { return permissions && (*permissions & 0170000) == 0120000; }
  // False only when the permissions tell another type. Without them, or
  // with permission bits alone (as some servers send), the type is unknown.
  bool may_be_regular() const {
    std::uint32_t type = permissions.value_or(0) & 0170000;
    return type == 0 || type == 0100000;
  }
};

struct DirEntry {
  std::string name;
  std::string long_name;
  Attributes attributes;
};

inline constexpr std::uint32_t kRead = 0x1, kWrite = 0x2, kAppend = 0x4, kCreate = 0x8,
                               kTruncate = 0x10, kExclusive = 0x20;

class Session;

// An open file or folder of a session, closed when its owner lets it go.
// The CLOSE is sent without waiting for the answer (dropped when it comes),
// so a close cannot fail: whatever a write leaves to report, the flush
// reports. Used under the session's lock, as the session itself is.
class OpenHandle {
 public:
  OpenHandle(Session& session, std::string id) : session_(&session), id_(std::move(id)) {}
  OpenHandle(OpenHandle&& other) noexcept;
  OpenHandle& operator=(OpenHandle&&) = delete;
  ~OpenHandle() { close(); }

  const std::string& id() const { return id_; }
  // Closes now rather than when the owner goes; once closed, nothing.
  void close();

 private:
  Session* session_;  // none once closed or moved from
  std::string id_;
};

class Session {
 public:
  // Opens the channel, asks for the "sftp" subsystem and exchanges versions.
  // The error texts are the callers' to wrap.
  struct StartError {
    enum class Step { OpenChannel, Subsystem, Handshake } step;
    std::string message;
  };
  static Expected<std::unique_ptr<Session>, StartError> start(ssh_wire::Connection& connection,
                                                              ssh_wire::SessionHold hold);

  using Handle = std::string;
  Expected<OpenHandle, Error> open(const std::string& path, std::uint32_t flags);
  Expected<Attributes, Error> fstat(const OpenHandle& handle);
  Expected<Attributes, Error> stat(const std::string& path);
  Expected<std::vector<DirEntry>, Error> list_dir(const std::string& path);
  // A directory's entries in the server's order, each with the attributes
  // (STAT, following links) of the path `child` makes for it; an entry it
  // makes no path for is left out. READDIR's own attributes are the entry's
  // (not its target's): they stand for the STAT when they hold size,
  // permissions and times and are not a link's, so only links and entries
  // with partial attributes are asked about. Those STATs are asked while
  // later parts are still being read, and several READDIRs are in flight:
  // the server answers a handle's requests in order, so the result is that
  // of reading to EOF first and then asking each STAT in turn. A failed read
  // is the answer; an entry whose STAT fails (a link whose target is missing
  // or out of reach) keeps READDIR's attributes. With `child` the long names
  // are not kept. Without `child` every entry is kept with READDIR's
  // attributes and no STAT is asked.
  struct Listed {
    DirEntry entry;
    std::string path;
    Attributes attributes;
  };
  struct ListError {
    bool reading = true;  // reading the directory failed, not a STAT
    Error error;
  };
  Expected<std::vector<Listed>, ListError> list_stat(
      const std::string& path,
      const std::function<std::optional<std::string>(const DirEntry&)>& child);
  Expected<void, Error> mkdir(const std::string& path);
  Expected<void, Error> rmdir(const std::string& path);
  Expected<void, Error> remove(const std::string& path);
  Expected<void, Error> rename(const std::string& from, const std::string& to);
  Expected<std::string, Error> realpath(const std::string& path);
  // fsync@openssh.com when the server offers it; nothing otherwise.
  Expected<void, Error> flush(const OpenHandle& handle);

  // Reads the file from the start in chunks, many requests in flight; `sink`
  // gets the bytes in order and may stop the read by answering false.
  Expected<void, Error> read_all(const OpenHandle& handle, std::uint32_t chunk,
                                 const std::function<bool(std::string_view)>& sink);
  // Writes what `source` yields (an empty chunk ends it) from offset 0.
  // `acknowledged` gets the bytes the server has confirmed so far, after
  // each confirmed write.
  Expected<void, Error> write_all(const OpenHandle& handle,
                                  const std::function<Expected<std::string, Error>()>& source,
                                  const std::function<void(std::uint64_t)>& acknowledged = {});

  std::uint32_t max_write() const { return max_write_; }
  bool has_extension(const std::string& name) const { return extensions_.count(name) > 0; }
  // False once the session has ended (its channel closed, or the server
  // broke the protocol), once the server has closed its channel (also
  // while nobody used it), or once its connection has ended: no later
  // request can succeed. An ended session fails every call at once with
  // why it ended.
  bool usable() const;
  // Replies that callers have waited for and received so far.
  std::uint64_t answered() const { return answered_; }
  // Offers the session's place to openings of its connection that find
  // none (`ssh_wire::Channel::offer_place`); nothing once it has ended.
  void offer_place(std::function<bool()> give);

 private:
  friend class OpenHandle;
  struct Private {};  // only `start` makes sessions

 public:
  Session(Private, std::shared_ptr<ssh_wire::Channel> channel) : channel_(std::move(channel)) {}

 private:
  struct Reply {
    std::uint8_t type = 0;
    std::uint32_t id = 0;  // in the version reply, the version
    std::string body;      // after the id
  };
  // A whole packet at the front of the received bytes, in place: valid
  // until its `size` bytes are consumed.
  struct Packet {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    std::string_view body;
    std::size_t size = 0;
  };
  // Queues a request whose fields after the id are `body` then `tail`.
  std::uint32_t send(std::uint8_t type, std::string_view body, std::string_view tail = {});
  void flush_outbox();
  // Hands the reply to `id` to `use` (its type and body), in place when it
  // is the next one received; replies to other requests are kept or dropped.
  // A reply to no request sent, or more kept than can be in flight, ends
  // the session.
  Expected<void, Error> receive(std::uint32_t id,
                                const std::function<void(std::uint8_t, std::string_view)>& use);
  Expected<Reply, Error> wait(std::uint32_t id);
  // The reply to `id` is not waited for: it is dropped, now or when it comes.
  void forget(std::uint32_t id);
  // The next whole packet, received by `by`; past it the session ends.
  Expected<Packet, Error> next_packet(std::chrono::steady_clock::time_point by);
  // Ends the session: every later call fails with `why` at once, and what
  // it holds of the server's bytes goes, with its channel.
  Error end(Error why);
  Expected<Reply, Error> read_packet();
  // Sends CLOSE and does not wait for the answer.
  void close(const Handle& handle);
  Expected<void, Error> expect_status(std::uint32_t id);
  // The reply of `type`, or the error that a status reply carries.
  Expected<Reply, Error> expect(std::uint32_t id, std::uint8_t type);
  Expected<Handle, Error> expect_handle(std::uint32_t id);
  Expected<Attributes, Error> expect_attributes(std::uint32_t id);

  std::shared_ptr<ssh_wire::Channel> channel_;  // none once ended
  ByteQueue buffer_;                            // bytes received, not yet a whole packet
  std::string outbox_;                          // requests not yet handed to the channel
  // Requests sent and not yet answered, each true when nobody waits for its
  // reply (it is dropped when it comes, however late).
  std::unordered_map<std::uint32_t, bool> unanswered_;
  std::map<std::uint32_t, Reply> early_;  // replies that came before their turn
  std::size_t early_bytes_ = 0;           // what `early_` holds
  std::uint32_t next_id_ = 1;
  std::uint64_t answered_ = 0;
  std::optional<Error> ended_;  // why the session ended, once it has
  bool versioned_ = false;      // the server's version has come
  // How long a reply waited for may take (the version's: the connection's
  // limit); a wait past it ends the session.
  std::chrono::seconds answer_within_{};
  std::map<std::string, std::string> extensions_;
  std::uint32_t max_read_ = 32768;
  std::uint32_t max_write_ = 32768;
};

std::string describe(const Error& e);

}  // namespace orvane::sftp_client

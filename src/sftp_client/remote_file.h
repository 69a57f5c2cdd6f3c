// Reading a remote file named by the user, who may name anything: a FIFO
// (the server's open then waits for a writer, and the session's other calls
// wait behind it), a device, or a file that never ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "sftp_client/sftp_session.h"

namespace orvane::sftp_client {

// Which step failed, and the text that goes into that step's message.
struct RemoteReadError {
  enum class Step { Open, Metadata, Read } step;
  std::string reason;
};

// A regular remote file open for reading. Made, used and let go while its
// session's lock is held; letting it go closes the handle without waiting.
class RemoteFile {
 public:
  // A STAT (which follows links) before the open refuses another type, so
  // the open of a FIFO is never asked; the FSTAT of the open handle is
  // checked again. Without permissions the type is unknown and the file
  // is read. The size announced is the FSTAT's, 0 when it has none.
  static Expected<RemoteFile, RemoteReadError> open(Session& session, const std::string& path);

  std::uint64_t size() const { return size_; }

  // Reads from the start to the end, handing `sink` the bytes in order. A
  // file that passes growth_cap(size()) fails at once, before `sink` gets
  // the block that passes it. `sink` may stop the read by answering false;
  // replies still in flight are then dropped, and the read succeeds.
  Expected<void, RemoteReadError> read(std::uint32_t chunk,
                                       const std::function<bool(std::string_view)>& sink);

 private:
  RemoteFile(Session& session, std::string path, OpenHandle handle)
      : session_(&session), path_(std::move(path)), handle_(std::move(handle)) {}

  Session* session_;
  std::string path_;
  OpenHandle handle_;
  std::uint64_t size_ = 0;
};

}  // namespace orvane::sftp_client

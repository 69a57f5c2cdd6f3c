/*
 * Opens a remote path only when it looks like a regular file, checking it by STAT before the open
 * and by FSTAT after it, and keeps the announced size. Reading then streams blocks to the caller
 * until the total would pass growth_cap of that size. Errors name the failing step so callers
 * choose their own message prefix.
 */
#include "sftp_client/remote_file.h"

#include <utility>

#include "core/fs_util.h"
#include "core/regular_file.h"

namespace orvane::sftp_client {

namespace {

// The same text serves the check before the open and the one after it, both under Step::Open.
RemoteReadError not_regular(RemoteReadError::Step step, const std::string& path) {
  return {step, shown_path(path) + ": " + not_regular_file().display()};
}

}  // namespace

Expected<RemoteFile, RemoteReadError> RemoteFile::open(Session& session, const std::string& path) {
  using Step = RemoteReadError::Step;
  // A failed STAT says nothing of the type: the open reports what is wrong.
  if (auto look = session.stat(path); look && !look->may_be_regular()) {
    return fail(not_regular(Step::Open, path));
  }
  auto handle = session.open(path, kRead);
  if (!handle) return fail(RemoteReadError{Step::Open, describe(handle.error())});
  RemoteFile file(session, path, std::move(*handle));
  auto attrs = session.fstat(file.handle_);
  if (!attrs) return fail(RemoteReadError{Step::Metadata, describe(attrs.error())});
  // Something else may have taken the path's place since the look.
  if (!attrs->may_be_regular()) return fail(not_regular(Step::Open, path));
  // With no size from the server, the cap is growth_cap(0).
  file.size_ = attrs->size.value_or(0);
  return file;
}

Expected<void, RemoteReadError> RemoteFile::read(
    std::uint32_t chunk, const std::function<bool(std::string_view)>& sink) {
  const std::uint64_t cap = growth_cap(size_);
  std::uint64_t done = 0;
  bool grew = false;
  auto read = session_->read_all(handle_, chunk, [&](std::string_view bytes) {
    // Comparing with `cap - done` cannot overflow, since `done` never passes `cap`: with cap 100
    // and done 90, a 20-byte block exceeds 10 and stops the read.
    if (bytes.size() > cap - done) {
      grew = true;
      return false;
    }
    done += bytes.size();
    return sink(bytes);
  });
  // Checked before the read's own result, so growth is reported whatever read_all answers after
  // the refused block.
  if (grew) {
    return fail(RemoteReadError{RemoteReadError::Step::Read,
                                shown_path(path_) + " kept growing past the " +
                                    std::to_string(size_) + " bytes the server announced"});
  }
  if (!read) return fail(RemoteReadError{RemoteReadError::Step::Read, describe(read.error())});
  return {};
}

}  // namespace orvane::sftp_client

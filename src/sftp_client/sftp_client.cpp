#include "sftp_client/sftp_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include "core/fs_util.h"
#include "core/regular_file.h"
#include "core/unique_fd.h"
#include "sftp_client/remote_file.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::sftp_client {

namespace {

// What a transfer reads or writes at a time: the session splits it into
// requests of the largest size the server takes (up to this much).
constexpr std::uint32_t kTransferChunk = 256 * 1024;

AppError ssh_error(const std::string& what, const Error& e) {
  return AppError::ssh(what + describe(e));
}

AppError io_step(const std::string& what, int err) {
  return AppError::ssh(what + IoError::from_errno(err).display());
}

Result<void> usable_path(std::string_view what, const std::string& path) {
  auto ok = check_path(what, path);
  if (!ok) return fail(AppError::ssh(ok.error().to_string()));
  return {};
}

}  // namespace

namespace {
constexpr std::string_view kOpenChannelFailed = "Failed to open channel: ";
}  // namespace

Result<std::shared_ptr<SharedSession>> start_sftp_channel(ssh_wire::Connection& connection,
                                                          ssh_wire::SessionHold hold) {
  auto started = Session::start(connection, hold);
  if (!started) {
    const auto& e = started.error();
    switch (e.step) {
      case Session::StartError::Step::OpenChannel:
        return fail(AppError::ssh(std::string(kOpenChannelFailed) + e.message));
      case Session::StartError::Step::Subsystem:
        // Only a request that could not be sent is the request's failure; a
        // live server's refusal means the SFTP client cannot start.
        if (!connection.alive()) {
          return fail(AppError::ssh("Failed to request SFTP subsystem: " + e.message));
        }
        break;
      case Session::StartError::Step::Handshake:
        break;
    }
    return fail(AppError::ssh("Failed to create SFTP session: " + e.message));
  }
  auto shared = std::make_shared<SharedSession>();
  shared->session = std::move(*started);
  return shared;
}

bool no_session_left(const AppError& error) {
  static const std::string kText =
      AppError::ssh(std::string(kOpenChannelFailed) + std::string(ssh_wire::kNoMoreSessions))
          .to_string();
  return error.to_string() == kText;
}

Result<void> download_file(SharedSession& shared, const std::string& remote_path,
                           const std::string& local_path, const ProgressCallback& progress) {
  if (auto ok = usable_path("Failed to create local file: ", local_path); !ok) return ok;
  std::lock_guard lock(shared.mutex);
  auto file = RemoteFile::open(*shared.session, remote_path);
  if (!file) {
    const auto& e = file.error();
    return fail(
        AppError::ssh((e.step == RemoteReadError::Step::Metadata ? "Failed to get file metadata: "
                                                                 : "Failed to open remote file: ") +
                      e.reason));
  }
  const std::uint64_t total = file->size();
  // The bytes go to a new file beside the target, which replaces the target
  // only once complete: a failed copy leaves the old file as it was.
  struct stat target {};
  if (::stat(local_path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    return fail(io_step("Failed to create local file: ", EISDIR));
  }
  auto out = PendingFile::create_beside(local_path);
  if (!out) return fail(AppError::ssh("Failed to create local file: " + out.error().display()));
  std::uint64_t done = 0;
  std::optional<AppError> write_failure;
  auto read = file->read(kTransferChunk, [&](std::string_view chunk) {
    if (auto written = out->write(chunk); !written) {
      write_failure = AppError::ssh("Failed to write to local file: " + written.error().display());
      return false;
    }
    done += chunk.size();
    if (progress) progress(done, total);
    return true;
  });
  if (write_failure) return fail(std::move(*write_failure));
  if (!read) return fail(AppError::ssh("Failed to read from remote file: " + read.error().reason));
  if (auto committed = out->commit(new_file_mode(local_path)); !committed) {
    return fail(AppError::ssh("Failed to flush local file: " + committed.error().display()));
  }
  return {};
}

Result<void> upload_file(SharedSession& shared, const std::string& local_path,
                         const std::string& remote_path, const ProgressCallback& progress) {
  if (auto ok = usable_path("Failed to open local file: ", local_path); !ok) return ok;
  // Only a regular file is sent: a FIFO would hold the call until a writer
  // came, a device would never end. The path is named, since a folder's
  // upload may have met the file deep inside.
  auto in = open_regular_file(local_path);
  if (!in) {
    return fail(AppError::ssh("Failed to open local file: " +
                              (is_not_regular_file(in.error())
                                   ? shown_path(local_path) + ": " + in.error().display()
                                   : in.error().display())));
  }
  return upload_open_file(shared, std::move(in->fd), remote_path, progress);
}

Result<void> upload_open_file(SharedSession& shared, UniqueFd in, const std::string& remote_path,
                              const ProgressCallback& progress) {
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(io_step("Failed to get file metadata: ", errno));
  const std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
  // A file that keeps growing while it is sent stops at a margin past the
  // size it had, so the server's disk does not fill with it.
  const std::uint64_t cap = growth_cap(total);
  std::uint64_t read_so_far = 0;

  std::lock_guard lock(shared.mutex);
  Session& s = *shared.session;
  auto handle = s.open(remote_path, kWrite | kCreate | kTruncate);
  if (!handle) return fail(ssh_error("Failed to create remote file: ", handle.error()));
  std::optional<AppError> read_failure;
  // Each chunk fits one WRITE: a 256 KiB chunk had gone out as a WRITE of
  // the server's limit and another of 1 KiB.
  const std::size_t chunk_size = std::min<std::size_t>(kTransferChunk, s.max_write());
  auto source = [&]() -> Expected<std::string, Error> {
    std::string chunk(chunk_size, '\0');
    for (;;) {
      ssize_t n = ::read(in.get(), chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read_failure = io_step("Failed to read from local file: ", errno);
        return fail(Error{4, "local read failed"});
      }
      read_so_far += static_cast<std::uint64_t>(n);
      if (read_so_far > cap) {
        read_failure = AppError::ssh("Failed to read from local file: " + kept_growing().display());
        return fail(Error{4, "local file kept growing"});
      }
      chunk.resize(static_cast<std::size_t>(n));
      return chunk;
    }
  };
  // Progress counts what the server has confirmed, not what is in flight.
  auto acknowledged = [&](std::uint64_t acked) {
    if (progress) progress(acked, total);
  };
  auto written = s.write_all(*handle, source, acknowledged);
  if (read_failure) return fail(std::move(*read_failure));
  if (!written) return fail(ssh_error("Failed to write to remote file: ", written.error()));
  // The flush answers for the written bytes; the CLOSE that follows as
  // `handle` goes is not waited for.
  if (auto flushed = s.flush(*handle); !flushed) {
    return fail(ssh_error("Failed to flush remote file: ", flushed.error()));
  }
  return {};
}

namespace {

// The listing of `path` in the shared order; `links`, when given, receives
// the names the server marks as symbolic links in the listing itself (their
// own type, not their target's).
Result<std::vector<file_listing::FileEntry>> read_listing(Session& s, const std::string& path,
                                                          std::set<std::string>* links) {
  // A name from the server is one path component: anything else is skipped.
  auto listed = s.list_stat(path, [&](const DirEntry& e) -> std::optional<std::string> {
    if (e.name == "." || e.name == ".." || e.name.empty() ||
        e.name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      return std::nullopt;
    }
    return path.ends_with("/") ? path + e.name : path + "/" + e.name;
  });
  if (!listed) {
    const auto& e = listed.error();
    return fail(
        ssh_error(e.reading ? "Failed to read directory: " : "Failed to get metadata: ", e.error));
  }
  std::vector<file_listing::FileEntry> out;
  out.reserve(listed->size());
  for (auto& listed_entry : *listed) {
    const Attributes& attrs = listed_entry.attributes;
    if (links && listed_entry.entry.attributes.is_symlink()) links->insert(listed_entry.entry.name);
    file_listing::FileEntry entry;
    entry.name = std::move(listed_entry.entry.name);
    entry.path = std::move(listed_entry.path);
    entry.size = attrs.size.value_or(0);
    entry.modified = attrs.mtime ? file_listing::utc_time_text(*attrs.mtime) : "Unknown";
    entry.is_directory = attrs.permissions && (*attrs.permissions & 040000);
    if (attrs.permissions) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%o", *attrs.permissions & 0777);
      entry.permissions = buf;
    } else {
      entry.permissions = "000";
    }
    out.push_back(std::move(entry));
  }
  if (out.size() >= 2) file_listing::sort_file_entries(out);
  return out;
}

}  // namespace

Result<std::vector<file_listing::FileEntry>> list_directory(Session& session,
                                                            const std::string& path) {
  return read_listing(session, path, nullptr);
}

Result<std::string> read_file(Session& session, const std::string& path) {
  auto file = RemoteFile::open(session, path);
  if (!file) {
    const auto& e = file.error();
    return fail(AppError::ssh((e.step == RemoteReadError::Step::Open ? "Failed to open file: "
                                                                     : "Failed to read file: ") +
                              e.reason));
  }
  std::string content;
  auto read = file->read(32768, [&](std::string_view chunk) {
    content.append(chunk);
    return true;
  });
  if (!read) return fail(AppError::ssh("Failed to read file: " + read.error().reason));
  return content;
}

Result<void> write_file(Session& session, const std::string& path, std::string_view content) {
  auto handle = session.open(path, kWrite | kCreate | kTruncate);
  if (!handle) return fail(AppError::ssh("Failed to create file: " + describe(handle.error())));
  bool sent = false;
  auto written = session.write_all(*handle, [&]() -> Expected<std::string, Error> {
    if (sent) return std::string();
    sent = true;
    return std::string(content);
  });
  if (!written) return fail(AppError::ssh("Failed to write file: " + describe(written.error())));
  return {};
}

Result<void> create_directory(SharedSession& shared, const std::string& path) {
  std::lock_guard lock(shared.mutex);
  return create_directory(*shared.session, path);
}

Result<void> create_directory(Session& session, const std::string& path) {
  auto made = session.mkdir(path);
  if (made) return {};
  std::string text = describe(made.error());
  if (text.find("File exists") != std::string::npos) {
    return fail(AppError::ssh("Directory already exists"));
  }
  return fail(AppError::ssh("Failed to create directory: " + text));
}

namespace {

Result<void> upload_tree(SharedSession& shared, const std::filesystem::path& local,
                         const std::string& remote, std::vector<std::filesystem::path>& ancestors) {
  std::error_code ec;
  auto real = std::filesystem::canonical(local, ec);
  if (!ec && std::find(ancestors.begin(), ancestors.end(), real) != ancestors.end()) return {};
  ancestors.push_back(real);
  (void)create_directory(shared,
                         remote);  // an existing or failed folder surfaces at the first file
  std::filesystem::directory_iterator it(local, ec);
  if (ec) {
    return fail(AppError::ssh("Failed to read local directory: " +
                              IoError::from_errno(ec.value()).display()));
  }
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (name.empty() || !is_valid_utf8(name)) continue;
    std::string remote_child = remote + "/" + name;
    std::error_code type_ec;
    if (std::filesystem::is_directory(it->path(), type_ec)) {
      if (auto r = upload_tree(shared, it->path(), remote_child, ancestors); !r) return r;
    } else if (auto r = upload_file(shared, it->path().string(), remote_child, nullptr); !r) {
      return r;
    }
  }
  if (ec) {
    return fail(AppError::ssh("Failed to read local directory entry: " +
                              IoError::from_errno(ec.value()).display()));
  }
  ancestors.pop_back();
  return {};
}

Result<void> download_tree(SharedSession& shared, const std::string& remote,
                           const std::filesystem::path& local,
                           std::vector<std::string>& ancestors) {
  std::string real;
  {
    std::lock_guard lock(shared.mutex);
    auto resolved = shared.session->realpath(remote);
    real = resolved ? *resolved : remote;
  }
  if (std::find(ancestors.begin(), ancestors.end(), real) != ancestors.end()) return {};
  ancestors.push_back(real);
  std::error_code ec;
  std::filesystem::create_directories(local, ec);
  if (ec) {
    return fail(AppError::ssh("Failed to create local directory: " +
                              IoError::from_errno(ec.value()).display()));
  }
  std::set<std::string> links;
  auto entries = [&] {
    std::lock_guard lock(shared.mutex);
    return read_listing(*shared.session, remote, &links);
  }();
  if (!entries) return fail(std::move(entries).error());
  for (const auto& e : *entries) {
    // Only names that stay one component directly inside the local folder.
    if (e.name == "." || e.name == ".." || e.name.find_first_of("/\\:") != std::string::npos)
      continue;
    // A link to a folder leads out of the chosen tree: it is not followed.
    if (e.is_directory && links.count(e.name)) continue;
    auto child = local / e.name;
    auto r = e.is_directory ? download_tree(shared, e.path, child, ancestors)
                            : download_file(shared, e.path, child.string(), nullptr);
    if (!r) return r;
  }
  ancestors.pop_back();
  return {};
}

}  // namespace

Result<void> upload_directory(SharedSession& session, const std::string& local_dir,
                              const std::string& remote_dir) {
  if (auto ok = usable_path("Failed to read local directory: ", local_dir); !ok) return ok;
  if (auto ok = usable_path("Failed to create directory: ", remote_dir); !ok) return ok;
  std::vector<std::filesystem::path> ancestors;
  return upload_tree(session, local_dir, remote_dir, ancestors);
}

Result<void> download_directory(SharedSession& session, const std::string& remote_dir,
                                const std::string& local_dir) {
  if (auto ok = usable_path("Failed to read directory: ", remote_dir); !ok) return ok;
  if (auto ok = usable_path("Failed to create local directory: ", local_dir); !ok) return ok;
  std::vector<std::string> ancestors;
  return download_tree(session, remote_dir, local_dir, ancestors);
}

}  // namespace orvane::sftp_client

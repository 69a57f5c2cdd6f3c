#include "sftp_client/sftp_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include "core/fs_util.h"
#include "core/record_list_json.h"
#include "core/regular_file.h"
#include "core/unique_fd.h"
#include "sftp_client/remote_file.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane {

namespace {

// What a transfer reads or writes at a time: the session splits it into
// requests of the largest size the server takes (up to this much).
constexpr std::uint32_t kTransferChunk = 256 * 1024;

// The full (not simple) Unicode lower-case mapping, the same in every locale.
std::string lower_case(const std::string& name) {
  // Most names are ASCII, whose mapping is A-Z alone: no round trip through UTF-16.
  if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string out = name;
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> wide(name.size() + 1);
  int32_t wide_len = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, name.data(),
                static_cast<int32_t>(name.size()), &status);
  if (U_FAILURE(status)) return name;
  std::vector<UChar> lower(static_cast<std::size_t>(wide_len) * 3 + 1);
  int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                   wide_len, "", &status);
  if (U_FAILURE(status)) return name;
  std::string out(static_cast<std::size_t>(lower_len) * 4 + 1, '\0');
  int32_t out_len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len,
              &status);
  if (U_FAILURE(status)) return name;
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

AppError ssh_error(const std::string& what, const sftp::Error& e) {
  return AppError::ssh(what + sftp::describe(e));
}

AppError io_step(const std::string& what, int err) {
  return AppError::ssh(what + IoError::from_errno(err).display());
}

Result<void> usable_path(std::string_view what, const std::string& path) {
  auto ok = check_path(what, path);
  if (!ok) return fail(AppError::ssh(ok.error()));
  return {};
}

}  // namespace

void sort_file_entries(std::vector<FileEntry>& entries) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    keys.emplace_back(lower_case(entries[i].name), i);
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (entries[a].is_directory != entries[b].is_directory) return entries[a].is_directory;
    return keys[a].first < keys[b].first;
  });
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

std::string json_text(const std::vector<FileEntry>& entries) {
  return record_list_json(entries);
}

std::string utc_time_text(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::string format_speed(std::uint64_t v) {
  char buf[64];
  if (v < 1024) {
    std::snprintf(buf, sizeof buf, "%llu B/s", static_cast<unsigned long long>(v));
  } else if (v < 1048576) {
    std::snprintf(buf, sizeof buf, "%.2f KB/s", static_cast<double>(v) / 1024.0);
  } else if (v < 1073741824) {
    std::snprintf(buf, sizeof buf, "%.2f MB/s", static_cast<double>(v) / 1048576.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GB/s", static_cast<double>(v) / 1073741824.0);
  }
  return buf;
}

std::uint32_t progress_percent(std::uint64_t bytes, std::uint64_t total) {
  if (total == 0) return 0;
  double p = static_cast<double>(bytes) / static_cast<double>(total) * 100.0;
  p = std::clamp(p, 0.0, 4294967295.0);
  return static_cast<std::uint32_t>(p);
}

void TransferProgress::operator()(std::uint64_t bytes, std::uint64_t total) {
  auto now = std::chrono::steady_clock::now();
  double elapsed = std::chrono::duration<double>(now - last_time_).count();
  if (bytes != total && elapsed < 0.1) return;
  std::uint64_t speed = 0;
  if (elapsed > 0) {
    double delta = bytes > last_bytes_ ? static_cast<double>(bytes - last_bytes_) : 0.0;
    double per_second = delta / elapsed;
    speed =
        per_second >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(per_second);
  }
  Json payload{{"transfer_id", transfer_id_},
               {"progress", progress_percent(bytes, total)},
               {"bytes_transferred", bytes},
               {"total_bytes", total},
               {"speed", format_speed(speed)}};
  (void)emit_event(*app_, "transfer-progress", OrderedJson(payload));
  last_time_ = now;
  last_bytes_ = bytes;
}

namespace sftp_client {

Result<std::shared_ptr<SharedSftpSession>> start_sftp_channel(ssh::Connection& connection) {
  auto started = sftp::Session::start(connection);
  if (!started) {
    const auto& e = started.error();
    switch (e.step) {
      case sftp::Session::StartError::Step::OpenChannel:
        return fail(AppError::ssh("Failed to open channel: " + e.message));
      case sftp::Session::StartError::Step::Subsystem:
        // Only a request that could not be sent is the request's failure; a
        // live server's refusal means the SFTP client cannot start.
        if (!connection.alive()) {
          return fail(AppError::ssh("Failed to request SFTP subsystem: " + e.message));
        }
        break;
      case sftp::Session::StartError::Step::Handshake:
        break;
    }
    return fail(AppError::ssh("Failed to create SFTP session: " + e.message));
  }
  auto shared = std::make_shared<SharedSftpSession>();
  shared->session = std::move(*started);
  return shared;
}

Result<void> download_file(SharedSftpSession& shared, const std::string& remote_path,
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

Result<void> upload_file(SharedSftpSession& shared, const std::string& local_path,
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

Result<void> upload_open_file(SharedSftpSession& shared, UniqueFd in,
                              const std::string& remote_path, const ProgressCallback& progress) {
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(io_step("Failed to get file metadata: ", errno));
  const std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
  // A file that keeps growing while it is sent stops at a margin past the
  // size it had, so the server's disk does not fill with it.
  const std::uint64_t cap = growth_cap(total);
  std::uint64_t read_so_far = 0;

  std::lock_guard lock(shared.mutex);
  sftp::Session& s = *shared.session;
  auto handle = s.open(remote_path, sftp::kWrite | sftp::kCreate | sftp::kTruncate);
  if (!handle) return fail(ssh_error("Failed to create remote file: ", handle.error()));
  std::optional<AppError> read_failure;
  // Each chunk fits one WRITE: a 256 KiB chunk had gone out as a WRITE of
  // the server's limit and another of 1 KiB.
  const std::size_t chunk_size = std::min<std::size_t>(kTransferChunk, s.max_write());
  auto source = [&]() -> Expected<std::string, sftp::Error> {
    std::string chunk(chunk_size, '\0');
    for (;;) {
      ssize_t n = ::read(in.get(), chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read_failure = io_step("Failed to read from local file: ", errno);
        return fail(sftp::Error{4, "local read failed"});
      }
      read_so_far += static_cast<std::uint64_t>(n);
      if (read_so_far > cap) {
        read_failure = AppError::ssh("Failed to read from local file: " + kept_growing().display());
        return fail(sftp::Error{4, "local file kept growing"});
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
  if (read_failure) {
    s.close(*handle);
    return fail(std::move(*read_failure));
  }
  if (!written) {
    s.close(*handle);
    return fail(ssh_error("Failed to write to remote file: ", written.error()));
  }
  auto flushed = s.flush(*handle);
  s.close(*handle);
  if (!flushed) return fail(ssh_error("Failed to flush remote file: ", flushed.error()));
  return {};
}

namespace {

// The listing of `path` in the shared order; `links`, when given, receives
// the names the server marks as symbolic links in the listing itself (their
// own type, not their target's).
Result<std::vector<FileEntry>> read_listing(sftp::Session& s, const std::string& path,
                                            std::set<std::string>* links) {
  // A name from the server is one path component: anything else is skipped.
  auto listed = s.list_stat(path, [&](const sftp::DirEntry& e) -> std::optional<std::string> {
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
  std::vector<FileEntry> out;
  out.reserve(listed->size());
  for (auto& listed_entry : *listed) {
    const sftp::Attributes& attrs = listed_entry.attributes;
    if (links && listed_entry.entry.attributes.is_symlink()) links->insert(listed_entry.entry.name);
    FileEntry entry;
    entry.name = std::move(listed_entry.entry.name);
    entry.path = std::move(listed_entry.path);
    entry.size = attrs.size.value_or(0);
    entry.modified = attrs.mtime ? utc_time_text(*attrs.mtime) : "Unknown";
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
  if (out.size() >= 2) sort_file_entries(out);
  return out;
}

}  // namespace

Result<std::vector<FileEntry>> list_directory(sftp::Session& session, const std::string& path) {
  return read_listing(session, path, nullptr);
}

Result<void> create_directory(SharedSftpSession& shared, const std::string& path) {
  std::lock_guard lock(shared.mutex);
  return create_directory(*shared.session, path);
}

Result<void> create_directory(sftp::Session& session, const std::string& path) {
  auto made = session.mkdir(path);
  if (made) return {};
  std::string text = sftp::describe(made.error());
  if (text.find("File exists") != std::string::npos) {
    return fail(AppError::ssh("Directory already exists"));
  }
  return fail(AppError::ssh("Failed to create directory: " + text));
}

namespace {

Result<void> upload_tree(SharedSftpSession& shared, const std::filesystem::path& local,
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

Result<void> download_tree(SharedSftpSession& shared, const std::string& remote,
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

Result<void> upload_directory(SharedSftpSession& session, const std::string& local_dir,
                              const std::string& remote_dir) {
  if (auto ok = usable_path("Failed to read local directory: ", local_dir); !ok) return ok;
  if (auto ok = usable_path("Failed to create directory: ", remote_dir); !ok) return ok;
  std::vector<std::filesystem::path> ancestors;
  return upload_tree(session, local_dir, remote_dir, ancestors);
}

Result<void> download_directory(SharedSftpSession& session, const std::string& remote_dir,
                                const std::string& local_dir) {
  if (auto ok = usable_path("Failed to read directory: ", remote_dir); !ok) return ok;
  if (auto ok = usable_path("Failed to create local directory: ", local_dir); !ok) return ok;
  std::vector<std::string> ancestors;
  return download_tree(session, remote_dir, local_dir, ancestors);
}

}  // namespace sftp_client
}  // namespace orvane

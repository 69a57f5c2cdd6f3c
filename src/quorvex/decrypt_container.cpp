/*
 * Restores a container: it opens the file, reads the header, turns the recovery key text into the
 * data key, then reads, authenticates and checks the whole index before choosing the destination
 * or writing anything. Content then flows through three stages joined by two QueuedProducers:
 * sealed chunks are read and opened in byte-sized batches, then split or decompressed into slices
 * of at most one piece, then handed on the calling thread to Placer. Placer fills the entries in
 * index order and commits each file when its last byte arrives. Folder metadata is set only after
 * every entry is made.
 */
#include "quorvex/decrypt_container.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/fs_util.h"
#include "core/regular_file.h"
#include "quorvex/batches.h"
#include "quorvex/compression.h"
#include "quorvex/container_format.h"
#include "quorvex/file_index.h"
#include "quorvex/input_scan.h"
#include "quorvex/key_hierarchy.h"
#include "quorvex/progress_bar.h"
#include "quorvex/queued_producer.h"
#include "quorvex/recovery_key.h"
#include "quorvex/restore_tree.h"

namespace orvane::quorvex {

namespace {

// How many batches each QueuedProducer may hold ahead of the stage that takes from it.
constexpr std::size_t kQueuedChunks = 4;
// Chunks and slices go between the threads in batches of about a piece.
constexpr std::size_t kBatchBytes = kPieceSize;

// The measure Batches uses, so a batch is bounded by its bytes, not by how many chunks or slices
// it holds.
std::size_t size_of(const std::string& s) {
  return s.size();
}

// write may take fewer bytes than offered, so the loop goes on until all are written; an
// interrupted call is retried and any other error is reported with its errno.
ContainerResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ContainerError::io_errno(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The checked index: every entry's path as components.
struct CheckedIndex {
  // The decoded index, kept beside the components of its paths.
  FileIndex index;
  // parts[i] belongs to index.entries[i]; check_index fills both in the same order, and Placer and
  // the folder pass rely on that.
  std::vector<std::vector<std::string>> parts;
};

// The chunk count is a 4-byte little-endian number: bytes 02 00 00 00 give 2. Each chunk is opened
// on the metadata stream at the offset where it starts, and only the count-th is flagged as last.
// A count of 0 yields empty bytes, which decode_index rejects.
ContainerResult<std::string> read_index_bytes(ContainerReader& in, ChunkStream& stream,
                                              bool compressed) {
  char count_bytes[4];
  ORVANE_TRY(in.read_exact(count_bytes, 4, ContainerError::truncated()));
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i)
    count |= std::uint32_t{static_cast<std::uint8_t>(count_bytes[i])} << (8 * i);
  std::string index;
  Decompressor decompressor;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t at = in.offset();
    auto sealed = ORVANE_TRY(in.read_chunk());
    // The file ended before the announced number of chunks.
    if (!sealed) return fail(ContainerError::truncated());
    std::string plain = ORVANE_TRY(stream.open(*sealed, i + 1 == count, at));
    if (!compressed) {
      // The limit is checked before appending, and the error names the size the index would have
      // reached.
      if (index.size() + plain.size() > kMaxIndexLen) {
        return fail(ContainerError::index_too_large(index.size() + plain.size()));
      }
      index += plain;
      continue;
    }
    // The index's limit holds while decompressing, before the memory is spent.
    ORVANE_TRY(decompressor.append(plain, index, kMaxIndexLen,
                                   ContainerError::index_too_large(kMaxIndexLen + 1)));
  }
  return index;
}

// Besides decoding, it requires a non-empty root name that is one plain name, splits every path
// into components (a bad path fails here), and checks that the sizes of the non-folder entries add
// up to total_size.
ContainerResult<CheckedIndex> check_index(std::string_view bytes) {
  auto decoded = decode_index(bytes);
  if (!decoded) {
    return fail(
        ContainerError::other("Failed to deserialize file index: " + decoded.error().to_string()));
  }
  CheckedIndex checked{std::move(*decoded), {}};
  const FileIndex& index = checked.index;
  if (index.root_name.empty()) return fail(ContainerError::other("Empty root_name in FileIndex"));
  // The root name becomes a folder beside the container: one plain name only.
  if (!is_plain_name(index.root_name)) return fail(ContainerError::path_traversal(index.root_name));
  std::uint64_t sum = 0;
  bool overflow = false;
  for (const auto& entry : index.entries) {
    checked.parts.push_back(ORVANE_TRY(entry_components(entry.path)));
    if (!entry.is_dir) {
      // An unsigned sum that wraps ends up smaller than before: a sum of 2^64−1 plus 2 gives 1.
      // The flag stays set once raised, so a later entry cannot hide the wrap.
      overflow |= sum + entry.size < sum;
      sum += entry.size;
    }
  }
  if (overflow || sum != index.total_size) {
    return fail(ContainerError::other("Total size mismatch: expected " +
                                      std::to_string(index.total_size) + ", got " +
                                      std::to_string(sum)));
  }
  return checked;
}

// Places the content stream's bytes into the entries in index order.
class Placer {
 public:
  // The tree, index and progress bar are held by reference and must outlive the Placer; the mask
  // goes to every apply_metadata call.
  Placer(RestoreTree& tree, const CheckedIndex& index, ProgressBar& progress, unsigned mask)
      : tree_(tree), index_(index), progress_(progress), mask_(mask) {}

  // A call may finish several files or only part of one. Each pass takes the smaller of what the
  // current file still lacks and what is left: with a 10-byte file at 7 bytes written and 5 bytes
  // given, 3 complete and commit it, and the other 2 go to the next file that takes bytes.
  ContainerResult<void> place(std::string_view bytes) {
    const auto& entries = index_.index.entries;
    while (!bytes.empty()) {
      ORVANE_TRY(pass_dirs_and_empty_files());
      if (current_ == entries.size()) return {};  // bytes past the last file are dropped
      const FileEntry& entry = entries[current_];
      // An entry's file is created at its first byte and kept open across calls until it is
      // complete.
      if (!file_) file_ = ORVANE_TRY(tree_.create_file(index_.parts[current_]));
      std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(entry.size - written_, bytes.size()));
      ORVANE_TRY(write_all(file_.get(), bytes.substr(0, take)));
      bytes.remove_prefix(take);
      written_ += take;
      progress_.advance(take);
      if (written_ == entry.size) {
        // Its last byte came from an authenticated chunk: the file is whole
        // and takes its place now, whatever happens to the rest.
        RestoreTree::apply_metadata(file_.get(), entry, mask_);
        // Metadata is applied before close, and close is checked before commit, so a failed close
        // never commits the file.
        if (file_.close() != 0) return fail(ContainerError::io_errno(errno));
        ORVANE_TRY(tree_.commit_file());
        written_ = 0;
        ++current_;
      }
    }
    return {};
  }

  // At the end of the stream: the remaining folders and empty files are
  // made; a file still owed bytes means the stream lost them.
  ContainerResult<void> finish() {
    // A file that was partly written, or never reached, still needs bytes, so make_if_empty
    // returns false for it and the stream is reported truncated.
    for (; current_ < index_.index.entries.size(); ++current_) {
      if (!ORVANE_TRY(make_if_empty(current_))) return fail(ContainerError::truncated());
    }
    return {};
  }

 private:
  // Makes entries until one needs bytes and leaves current_ on it. The check on file_ keeps a file
  // that is partly written from being skipped.
  ContainerResult<void> pass_dirs_and_empty_files() {
    while (current_ < index_.index.entries.size() && !file_) {
      if (!ORVANE_TRY(make_if_empty(current_))) return {};
      ++current_;
    }
    return {};
  }

  // Makes a folder or an empty file; false for a file that takes bytes.
  ContainerResult<bool> make_if_empty(std::size_t i) {
    const FileEntry& entry = index_.index.entries[i];
    if (entry.is_dir) {
      ORVANE_TRY(tree_.create_dir(index_.parts[i]));
    } else if (entry.size == 0) {
      // An empty file goes through the same metadata, close and commit order as a filled one.
      UniqueFd file = ORVANE_TRY(tree_.create_file(index_.parts[i]));
      RestoreTree::apply_metadata(file.get(), entry, mask_);
      if (file.close() != 0) return fail(ContainerError::io_errno(errno));
      ORVANE_TRY(tree_.commit_file());
    } else {
      return false;
    }
    return true;
  }

  RestoreTree& tree_;
  const CheckedIndex& index_;
  ProgressBar& progress_;
  const unsigned mask_;
  // The entry being filled or next to be examined.
  std::size_t current_ = 0;
  UniqueFd file_;
  // Bytes written so far to the open file; reset to 0 each time a file is committed.
  std::uint64_t written_ = 0;
};

}  // namespace

ContainerResult<void> decrypt_container(const std::string& container,
                                        const std::optional<std::string>& output,
                                        std::string_view key_text) {
  auto file = open_regular_file(container);
  if (!file) return fail(ContainerError::io(std::move(file).error()));
  ContainerReader in(std::move(file->fd));
  const ContainerHeader header = ORVANE_TRY(in.read_header());
  // This one flag decides whether both the index and the content payloads are decompressed.
  const bool compressed = header.flags & kFlagCompressed;

  const SecretKey recovery = ORVANE_TRY(recovery_key::parse(key_text));
  // The recovery key and the header's salt give the key-encryption key, which unwraps the data
  // key; a failure here stops the restore before anything is written.
  const SecretKey data_key = ORVANE_TRY(
      unwrap_dek(derive_kek(recovery, header.kdf_salt), header.dek_nonce, header.wrapped_dek));
  // Each stream gets its own nonce base, derived from the data key and its own label.
  ChunkStream metadata(data_key, derive_nonce_base(data_key, kMetadataNonceLabel));
  ChunkStream content(data_key, derive_nonce_base(data_key, kContentNonceLabel));

  const std::string index_bytes = ORVANE_TRY(read_index_bytes(in, metadata, compressed));
  const CheckedIndex checked = ORVANE_TRY(check_index(index_bytes));

  // Without an output, the root name goes beside the container: parent "dir" gives "dir/name", "/"
  // gives "/name", and an empty parent gives "name" alone.
  const std::string destination = output ? *output : [&] {
    std::string parent = parent_of(container);
    return parent.empty()
               ? checked.index.root_name
               : (parent.back() == '/' ? parent : parent + "/") + checked.index.root_name;
  }();
  // Free space is checked before the restore tree is opened.
  ORVANE_TRY(check_free_space(destination, checked.index.entries));
  RestoreTree tree = ORVANE_TRY(RestoreTree::open(destination));
  std::printf("Restoring to %s\n", destination.c_str());
  std::fflush(stdout);

  // Three stages, each on its own thread, as many batches ahead as the
  // queues hold: reading and authenticating, decompressing into slices of at
  // most one piece, and (here) writing.
  Batches<std::string> sealed_batches(
      [&]() -> Batches<std::string>::Item {
        // The offset is taken before the read, because content.open is given the position where
        // the chunk starts.
        std::uint64_t at = in.offset();
        auto sealed = ORVANE_TRY(in.read_chunk());
        if (!sealed) return std::optional<std::string>();
        // The stream's last chunk is the one no byte follows.
        const bool last = ORVANE_TRY(in.at_end());
        return std::optional<std::string>(ORVANE_TRY(content.open(*sealed, last, at)));
      },
      size_of, kBatchBytes);
  QueuedProducer<std::vector<std::string>> opened([&] { return sealed_batches.next(); },
                                                  kQueuedChunks);
  // These hold the decompression stage's state; only the slice_batches producer reads or changes
  // them. payloads is the batch in hand, next_payload the next one to take from it, and decoding
  // says whether the decoder still has output from the current payload.
  std::vector<std::string> payloads;
  std::size_t next_payload = 0;
  SliceDecoder decoder;
  bool decoding = false;
  Batches<std::string> slice_batches(
      [&]() -> Batches<std::string>::Item {
        // A payload that expands to two and a half pieces yields slices of one, one and half a
        // piece. After that, decoder.next gives nothing, decoding is cleared and the next payload
        // is taken, fetching a new batch when this one is used up.
        for (;;) {
          if (!decoding) {
            if (next_payload == payloads.size()) {
              auto batch = ORVANE_TRY(opened.next());
              if (!batch) return std::optional<std::string>();
              payloads = std::move(*batch);
              next_payload = 0;
            }
            std::string payload = std::move(payloads[next_payload++]);
            // An uncompressed payload goes on whole, without being cut into slices.
            if (!compressed) return std::optional<std::string>(std::move(payload));
            // Each payload may expand to at most kMaxDecompressed bytes.
            ORVANE_TRY(decoder.begin(std::move(payload), kMaxDecompressed,
                                     ContainerError::decompression_bomb(kMaxDecompressed)));
            decoding = true;
          }
          auto slice = ORVANE_TRY(decoder.next(kPieceSize));
          if (slice) return slice;
          decoding = false;
        }
      },
      size_of, kBatchBytes);
  QueuedProducer<std::vector<std::string>> slices([&] { return slice_batches.next(); },
                                                  kQueuedChunks);
  // Read once and passed to every metadata call, for files and folders alike.
  const unsigned mask = process_umask();
  ProgressBar progress(checked.index.total_size);
  Placer placer(tree, checked, progress, mask);
  // Slices are placed in the order they were read; a failed slice stops the restore, and files
  // already committed stay in place.
  for (;;) {
    std::optional<std::vector<std::string>> batch = ORVANE_TRY(slices.next());
    if (!batch) break;
    for (const std::string& slice : *batch) ORVANE_TRY(placer.place(slice));
  }
  ORVANE_TRY(placer.finish());
  // Files took theirs as they were written; a folder's time would move with
  // every item put into it.
  for (std::size_t i = 0; i < checked.index.entries.size(); ++i) {
    if (checked.index.entries[i].is_dir) {
      tree.set_metadata(checked.parts[i], checked.index.entries[i], mask);
    }
  }
  progress.finish("Done");
  return {};
}

}  // namespace orvane::quorvex

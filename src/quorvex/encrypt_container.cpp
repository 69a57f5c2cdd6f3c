/*
 * Writes files and folders into one container. The inputs are scanned into an index, and a header
 * is built with a random salt, random nonces and a random data key wrapped under a key derived
 * from a random recovery key. The index is sealed in piece-sized compressed chunks after a chunk
 * count, then the content pieces follow on a separate stream. Pieces come from ContentReader
 * through Batches and a QueuedProducer and are compressed here unless the reader already did it.
 * All output goes to a pending file that is committed into place at the end, and only then is the
 * recovery key text returned.
 */
#include "quorvex/encrypt_container.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/regular_file.h"
#include "core/secure_random.h"
#include "quorvex/batches.h"
#include "quorvex/compression.h"
#include "quorvex/container_format.h"
#include "quorvex/content_reader.h"
#include "quorvex/input_scan.h"
#include "quorvex/key_hierarchy.h"
#include "quorvex/progress_bar.h"
#include "quorvex/queued_producer.h"
#include "quorvex/recovery_key.h"

namespace orvane::quorvex {

namespace {

// How many batches of pieces the reading thread may hold ahead of the sealing loop.
constexpr std::size_t kQueuedPieces = 4;
// Pieces come from the reading thread in batches of about a piece's size,
// so small files do not cost a hand-off each.
constexpr std::size_t kBatchBytes = kPieceSize;

// The chunk count rounds up and is at least 1: an index of two and a half pieces takes 3 chunks,
// and an empty index still takes one empty chunk, so the reader always finds a last chunk.
ContainerResult<void> write_metadata(ContainerWriter& out, ChunkStream& stream,
                                     Compressor& compressor, std::string_view index) {
  std::size_t count = std::max<std::size_t>(1, (index.size() + kPieceSize - 1) / kPieceSize);
  // This is the 4-byte count that read_index_bytes reads before the metadata chunks.
  ORVANE_TRY(out.write_u32(static_cast<std::uint32_t>(count)));
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view slice = index.substr(std::min(index.size(), i * kPieceSize), kPieceSize);
    std::string payload = ORVANE_TRY(compressor.compress(slice));
    ORVANE_TRY(out.write_chunk(ORVANE_TRY(stream.seal(payload, i + 1 == count))));
  }
  return {};
}

// Seals each piece once the next one is known, since only then is it known
// whether it is the stream's last.
ContainerResult<void> write_content(ContainerWriter& out, ChunkStream& stream,
                                    Compressor& compressor, const std::vector<FileEntry>& entries,
                                    ProgressBar& progress) {
  // Small files are read and compressed by the reader's threads; the
  // frames are the same whichever thread makes them.
  ContentReader content_reader(entries, ReadAhead{.compress = true});
  // A piece the reader already compressed is measured by its payload, any other by its bytes.
  Batches<Piece> batches(
      [&] { return content_reader.next_piece(); },
      [](const Piece& piece) { return piece.payload ? piece.payload->size() : piece.bytes.size(); },
      kBatchBytes);
  QueuedProducer<std::vector<Piece>> reader([&] { return batches.next(); }, kQueuedPieces);
  std::vector<Piece> batch;
  std::size_t taken = 0;
  // Hands out the current batch one piece at a time and waits on the queue for another batch;
  // nothing is returned once the reader is done.
  auto next_piece = [&]() -> ContainerResult<std::optional<Piece>> {
    if (taken == batch.size()) {
      auto more = ORVANE_TRY(reader.next());
      if (!more) return std::optional<Piece>();
      batch = std::move(*more);
      taken = 0;
    }
    return std::optional<Piece>(std::move(batch[taken++]));
  };
  std::optional<Piece> current = ORVANE_TRY(next_piece());
  // With no content at all, one empty chunk sealed as last still ends the stream.
  if (!current) return out.write_chunk(ORVANE_TRY(stream.seal("", true)));
  while (current) {
    // The next piece is fetched before the current one is sealed; if fetching fails, the current
    // piece is never written.
    auto next = next_piece();
    if (!next) return fail(std::move(next).error());
    // The same Compressor as the metadata serves pieces the reader did not compress.
    std::string payload = current->payload ? std::move(*current->payload)
                                           : ORVANE_TRY(compressor.compress(current->bytes));
    ORVANE_TRY(out.write_chunk(ORVANE_TRY(stream.seal(payload, !next->has_value()))));
    progress.advance(current->size);
    current = std::move(*next);
  }
  return {};
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty base or an absolute name gives the name alone; ("out", "a") and ("out/", "a") both give
// "out/a".
std::string join_path(const std::string& base, const std::string& name) {
  if (base.empty() || (!name.empty() && name[0] == '/')) return name;
  return base.back() == '/' ? base + name : base + "/" + name;
}

// The container is renamed into place, which would replace a FIFO, a device
// or a socket at the output: such an item is refused and left as it is.
ContainerResult<void> refuse_special_output(const std::string& target) {
  if (auto refused = refuse_special_file_at(AT_FDCWD, target); !refused) {
    return fail(ContainerError::io_at(std::move(refused).error(), target));
  }
  return {};
}

}  // namespace

// Without an output, a single input's container goes beside that input, and several inputs'
// container goes to the current folder. An existing folder as output receives the container inside
// it; any other output is used as the file path itself.
std::string output_path(const EncryptOptions& options, const std::string& root_name) {
  std::string name = root_name + std::string(kExtension);
  if (!options.output) {
    return join_path(options.inputs.size() == 1 ? parent_of(options.inputs[0]) : "", name);
  }
  if (is_directory(*options.output)) return join_path(*options.output, name);
  return *options.output;
}

ContainerResult<std::string> encrypt_container(const EncryptOptions& options) {
  FileIndex index = ORVANE_TRY(scan_inputs(options.inputs));
  bool any_dir = std::any_of(index.entries.begin(), index.entries.end(),
                             [](const FileEntry& e) { return e.is_dir; });
  ContainerHeader header;
  header.flags = kFlagCompressed | kFlagAlways;
  // kFlagSeveral is set for two or more inputs, or for a single input that contains a folder.
  if (options.inputs.size() >= 2 || any_dir) header.flags |= kFlagSeveral;
  header.compression = 1;
  const std::string target = output_path(options, index.root_name);
  ORVANE_TRY(refuse_special_output(target));

  SecretKey recovery;
  // The recovery key is drawn at random here, and its text is the only form of it returned to the
  // caller.
  fill_random(recovery.bytes.data(), recovery.bytes.size());
  fill_random(header.kdf_salt.data(), header.kdf_salt.size());
  const SecretKey kek = derive_kek(recovery, header.kdf_salt);
  SecretKey data_key;
  fill_random(data_key.bytes.data(), data_key.bytes.size());
  header.base_nonce = random_nonce();
  header.dek_nonce = random_nonce();
  header.wrapped_dek = ORVANE_TRY(wrap_dek(kek, header.dek_nonce, data_key));
  std::string text = recovery_key::to_text(recovery);

  auto file = PendingFile::create_beside(target);
  if (!file) return fail(ContainerError::io(std::move(file).error()));
  ContainerWriter out(std::move(*file));
  ORVANE_TRY(out.write(encode_header(header)));

  ChunkStream metadata(data_key, derive_nonce_base(data_key, kMetadataNonceLabel));
  ChunkStream content(data_key, derive_nonce_base(data_key, kContentNonceLabel));
  auto encoded = encode_index(index);
  if (!encoded) {
    return fail(
        ContainerError::other("Failed to serialize file index: " + encoded.error().to_string()));
  }
  // The same limit that read_index_bytes enforces is checked before any metadata is written.
  if (encoded->size() > kMaxIndexLen) return fail(ContainerError::index_too_large(encoded->size()));
  Compressor compressor;
  ORVANE_TRY(write_metadata(out, metadata, compressor, *encoded));
  ProgressBar progress(index.total_size);
  ORVANE_TRY(write_content(out, content, compressor, index.entries, progress));
  progress.finish("Encryption complete");
  // Again, for an item put there while the container was written.
  ORVANE_TRY(refuse_special_output(target));
  // Commit is the final step, so any earlier failure leaves the output as it was.
  ORVANE_TRY(out.commit(new_file_mode(target)));
  return text;
}

}  // namespace orvane::quorvex

// Writes restored items under the destination folder and nowhere else:
// every path is walked from the destination's descriptor one component at
// a time without following links, so a link already in the destination
// cannot carry a write outside it. The folders walked stay open
// (`OpenFolders`), so a run of items in one folder walks it once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.h"
#include "quorvex/container_error.h"
#include "quorvex/file_index.h"
#include "quorvex/open_folders.h"

namespace orvane::quorvex {

// An entry's path split on both separators; "." and empty parts dropped.
// A root, a drive or other prefix, or a ".." part gives PathTraversal.
ContainerResult<std::vector<std::string>> entry_components(std::string_view path);

// A name the reader restores into as one folder: not empty, no separator
// of either kind, not "." or "..", no drive prefix, no NUL.
bool is_plain_name(std::string_view name);

// Each file takes its place as soon as its last byte is written, in the
// order of the stream: a file with nothing at its path is made under its own
// name; one that would replace an existing item is written under a temporary
// name beside it and renamed over it by `commit_file`. A FIFO, a device or a
// socket at a file's path is refused, never replaced. Only the file being
// written is ever unfinished; a restore that fails keeps it when it was made
// under its own name, with the bytes written so far, and removes it when it
// has a temporary name: every file committed before stays, and part of a
// file never stands in place of an old one.
//
// Used by the one thread that writes the restore.
class RestoreTree {
 public:
  // Creates the destination with its missing parents and opens it.
  static ContainerResult<RestoreTree> open(const std::string& destination);
  RestoreTree(RestoreTree&& other) noexcept;
  RestoreTree& operator=(RestoreTree&&) = delete;
  ~RestoreTree();

  ContainerResult<void> create_dir(const std::vector<std::string>& parts);
  // Begins the file at `parts`, its missing folders made first; owner-only
  // until its mode is set. The file begun before must be committed.
  ContainerResult<UniqueFd> create_file(const std::vector<std::string>& parts);
  // Puts the file begun last in its place, once all of its bytes are
  // written and its descriptor closed.
  ContainerResult<void> commit_file();
  // Gives an existing item its permission bits (less the umask `mask`) and
  // modification time; failures are passed over.
  void set_metadata(const std::vector<std::string>& parts, const FileEntry& entry, unsigned mask);
  // The same for a file created here, through its descriptor once its last
  // byte is written: the rename into place keeps both.
  static void apply_metadata(int fd, const FileEntry& entry, unsigned mask);

 private:
  struct Unfinished {
    std::vector<std::string> parts;
    std::string temporary;                  // a name in the same folder; empty when made in place
    std::filesystem::path removed_at_exit;  // the temporary file's whole path
  };
  explicit RestoreTree(UniqueFd root) : folders_(std::move(root)) {}
  // The folder holding the last part, made when missing; owned by `folders_`.
  ContainerResult<int> parent_dir(const std::vector<std::string>& parts, bool create);
  // Six random name letters, drawn from a pool refilled a few thousand at a time.
  void random_letters(char* out);
  OpenFolders folders_;
  std::optional<Unfinished> unfinished_;  // begun and not yet in its place
  std::vector<unsigned char> random_pool_;
  std::size_t random_used_ = 0;
};

// The permission bits an entry is restored with, less the umask `mask`: a
// file without any write bit stays read-only, one with a write bit gets the
// owner's, and a folder keeps its owner's access and can be entered wherever
// it can be read.
unsigned restored_mode(const FileEntry& entry, unsigned mask);

// Refuses a restore whose files, at the sizes the index declares, do not fit
// in the free space where `destination` is or is to be made.
ContainerResult<void> check_free_space(const std::string& destination,
                                       const std::vector<FileEntry>& entries);

}  // namespace orvane::quorvex
